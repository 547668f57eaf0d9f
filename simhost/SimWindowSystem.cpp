/*
 * Keeps a flat list of rectangles linked by parent id and answers cursor, hit-test and activation
 * calls from it. WindowFromPoint descends through Innermost, which takes the first window that
 * holds the point at each level, so the order of AddWindow calls decides what lies on top. Handles
 * are the ids cast to pointers, so 0 stands for both a null handle and no window.
 */
#include "simhost/SimWindowSystem.h"

#include <cstdint>

namespace simhost {

bool SimWindowSystem::AddWindow(int id, int left, int top, int right, int bottom, int parent) {
    // Parents come first and ids are unique, so the window tree has no cycle.
    if (id <= 0 || Exists(id) || (parent != 0 && !Exists(parent))) return false;
    windows_.push_back(Window{id, left, top, right, bottom, parent});
    return true;
}

bool SimWindowSystem::Exists(int id) const {
    for (const Window& window : windows_)
        if (window.id == id) return true;
    return false;
}

HWND SimWindowSystem::Handle(int id) noexcept {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<unsigned>(id)));
}

int SimWindowSystem::IdOf(HWND window) noexcept { return static_cast<int>(reinterpret_cast<uintptr_t>(window)); }

bool SimWindowSystem::GetCursorPos(POINT& point) {
    journal_.push_back(cursor ? "Window.GetCursorPos (" + std::to_string(cursor->x) + ", " + std::to_string(cursor->y) +
                                    ")"
                              : std::string("Window.GetCursorPos -> false"));
    // The caller's point is left as it was when there is no cursor.
    if (!cursor) return false;
    point = *cursor;
    return true;
}

// Child rectangles use the same coordinates as their parents, and a child is tried only where its
// parent holds the point. With window 1 at (0, 0, 100, 100) and its child 2 at (10, 10, 20, 20),
// point (15, 15) gives 2, while (20, 15) gives 1 because the right edge is excluded.
int SimWindowSystem::Innermost(int parent, POINT point) const {
    for (const Window& window : windows_) {
        if (window.parent != parent) continue;
        if (point.x >= window.left && point.x < window.right && point.y >= window.top && point.y < window.bottom) {
            const int inner = Innermost(window.id, point);
            return inner ? inner : window.id;
        }
    }
    return 0;
}

HWND SimWindowSystem::WindowFromPoint(POINT point) {
    const int id = Innermost(0, point);
    journal_.push_back("Window.WindowFromPoint (" + std::to_string(point.x) + ", " + std::to_string(point.y) +
                       ") = " + std::to_string(id));
    return id ? Handle(id) : nullptr;
}

HWND SimWindowSystem::SetActiveWindow(HWND window) {
    const int previous = activeWindow;
    const int id = IdOf(window);
    journal_.push_back("Window.SetActiveWindow " + std::to_string(id));
    activations.push_back(id);
    // An unknown id, or 0 from a null handle, is still logged above but leaves the active window
    // unchanged.
    if (Exists(id)) activeWindow = id;
    return previous ? Handle(previous) : nullptr;
}

}  // namespace simhost
