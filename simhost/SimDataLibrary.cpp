/*
 * Answers the two requests this data library knows, creating a quick editor and releasing one, and
 * journals both. Call tells them apart by the pair of class and operation ids, and the slot
 * carries the editor's address out on creation and back in on release. The editors vector owns the
 * editors and keeps them after release, so a lookup by handle or a repeated release still finds
 * them.
 */
#include "simhost/SimDataLibrary.h"

#include <Mira3DAppAttribute/HostData.h>

#include "simhost/SimText.h"

#include <cstring>
#include <stdexcept>

namespace simhost {

GUID SimDataLibrary::Call(const GUID& classId, const GUID& operationId, GUID& slot) {
    if (classId == kAttributeQuickEditorClassId && operationId == kCreateInstanceId) {
        switch (createMode) {
            case CreateMode::Decline:
                journal_.push_back("DataLibrary.Create declined");
                return GUID_NULL;
            case CreateMode::Throw:
                journal_.push_back("DataLibrary.Create threw");
                throw std::runtime_error("simulated data library failure");
            case CreateMode::Create:
                break;
        }
        // The number is the vector's size before the push plus one, so the first editor gets 1.
        editors.push_back(
            std::make_unique<SimQuickEditor>(journal_, static_cast<int>(editors.size()) + 1, editorFailures));
        AttributeQuickEditor* editor = editors.back().get();
        // The slot is raw storage for a pointer: only sizeof editor bytes are written, 8 of the 16
        // on a 64-bit platform, and the rest keep their old content.
        std::memcpy(static_cast<void*>(&slot), &editor, sizeof editor);
        journal_.push_back("DataLibrary.Create editor#" + std::to_string(editors.size()));
        return GUID_NULL;
    }
    if (classId == GUID_NULL && operationId == kReleaseInstanceId) {
        AttributeQuickEditor* address = nullptr;
        std::memcpy(&address, &slot, sizeof address);
        for (const auto& editor : editors) {
            if (editor.get() != address) continue;
            ++editor->releases;
            journal_.push_back("DataLibrary.Release editor#" + std::to_string(editor->number) +
                               (editor->releases > 1 ? " (again)" : ""));
            // By now the release is counted and journalled, so the editor no longer counts as open
            // even though the caller sees an exception.
            if (throwOnRelease) throw std::runtime_error("simulated release failure");
            return GUID_NULL;
        }
        ++unknownReleases;
        journal_.push_back("DataLibrary.Release of an unknown editor");
        return GUID_NULL;
    }
    ++unknownRequests;
    journal_.push_back("DataLibrary.Call " + GuidText(classId) + " " + GuidText(operationId) + " (unknown)");
    return GUID_NULL;
}

const SimQuickEditor* SimDataLibrary::FindByHandle(uint64_t handle) const {
    for (const auto& editor : editors)
        if (editor->opened && editor->handleValue == handle) return editor.get();
    return nullptr;
}

int SimDataLibrary::OpenEditors() const {
    int open = 0;
    for (const auto& editor : editors) open += editor->releases == 0 ? 1 : 0;
    return open;
}

}  // namespace simhost
