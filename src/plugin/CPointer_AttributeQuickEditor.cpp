#include <Mira3DAppAttribute/HostData.h>

#include "plugin/HostImports.h"

#include <cstring>

namespace Lumo15A::Data::DataAPI {
namespace {

// The editor's address travels in the first 8 bytes of a GUID-sized slot.
static_assert(sizeof(AttributeQuickEditor*) <= sizeof(GUID));

AttributeQuickEditor* AddressIn(const GUID& slot) noexcept {
    AttributeQuickEditor* editor = nullptr;
    std::memcpy(&editor, &slot, sizeof editor);
    return editor;
}

}  // namespace

CPointer_AttributeQuickEditor::~CPointer_AttributeQuickEditor() { Release(); }

void CPointer_AttributeQuickEditor::Create() noexcept {
    Release();
    const DataLibraryFunction function = mira3d::plugin::FindDataLibraryFunction();
    if (!function) return;
    GUID slot;
    CoCreateGuid(&slot);
    const GUID before = slot;
    try {
        function(kAttributeQuickEditorClassId, kCreateInstanceId, slot);
    } catch (...) {
        return;
    }
    // A host that declines leaves the slot as it was; its random bytes are no
    // editor's address.
    if (slot == before) return;
    editor = AddressIn(slot);
}

void CPointer_AttributeQuickEditor::Release() noexcept {
    if (!editor) return;
    GUID slot;
    CoCreateGuid(&slot);
    std::memcpy(static_cast<void*>(&slot), &editor, sizeof editor);
    editor = nullptr;
    const DataLibraryFunction function = mira3d::plugin::FindDataLibraryFunction();
    if (!function) return;
    GUID nullClass = GUID_NULL;
    try {
        function(nullClass, kReleaseInstanceId, slot);
    } catch (...) {
    }
}

}  // namespace Lumo15A::Data::DataAPI
