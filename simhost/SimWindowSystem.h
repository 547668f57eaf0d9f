#pragma once

#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/HostPlatform.h>

#include <optional>
#include <string>
#include <vector>

namespace simhost {

using Journal = std::vector<std::string>;

// Windows are numbered from 1; a window's handle is its number. Rectangles
// include left and top and exclude right and bottom. Earlier windows lie
// above later ones, at the top level and among siblings alike.
class SimWindowSystem {
public:
    explicit SimWindowSystem(Journal& journal) : journal_(journal) {}

    // parent 0: a top-level window. False, adding nothing, for an id that is
    // not positive or already used, or a parent not yet added.
    bool AddWindow(int id, int left, int top, int right, int bottom, int parent = 0);
    bool Exists(int id) const;

    static HWND Handle(int id) noexcept;
    static int IdOf(HWND window) noexcept;

    bool GetCursorPos(POINT& point);
    HWND WindowFromPoint(POINT point);
    HWND SetActiveWindow(HWND window);

    std::optional<POINT> cursor;  // none: GetCursorPos answers false
    int activeWindow = 0;
    std::vector<int> activations;  // every SetActiveWindow target

private:
    struct Window {
        int id;
        int left, top, right, bottom;
        int parent;
    };
    int Innermost(int parent, POINT point) const;

    std::vector<Window> windows_;
    Journal& journal_;
};

}  // namespace simhost
