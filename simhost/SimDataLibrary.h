#pragma once

#include "simhost/SimQuickEditor.h"

#include <Mira3DAppAttribute/Guid.h>

#include <memory>
#include <string>
#include <vector>

namespace simhost {

// The host data library behind the looked-up function: it makes and releases
// quick editors. Editors stay alive after release, so that what the module
// wrote can be inspected afterwards.
class SimDataLibrary {
public:
    enum class CreateMode {
        Create,   // put a new editor's address into the slot
        Decline,  // leave the slot as it was
        Throw,    // throw std::runtime_error
    };

    explicit SimDataLibrary(Journal& journal) : journal_(journal) {}

    GUID Call(const GUID& classId, const GUID& operationId, GUID& slot);

    const SimQuickEditor* FindByHandle(uint64_t handle) const;
    // Editors made but not released (a release of each is expected).
    int OpenEditors() const;

    CreateMode createMode = CreateMode::Create;
    bool throwOnRelease = false;
    std::vector<EditorFailure> editorFailures;  // given to every new editor
    std::vector<std::unique_ptr<SimQuickEditor>> editors;
    int unknownReleases = 0;
    int unknownRequests = 0;

private:
    Journal& journal_;
};

}  // namespace simhost
