#pragma once

#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/DataAttribute.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace attrblock {

struct Inspection {
    bool whole = false;
    uint64_t consumed = 0;  // bytes of the root record, or where reading stopped
    Mira3DAppAttribute::BlockReadFailure failure;
};

// Reads block into tree with the module's reader, telling observer (if any)
// of every field read whole, in block order. On a damaged block the failure
// names the field that runs short.
Inspection InspectBlock(const std::vector<unsigned char>& block, Mira3D::DATA::DataAttribute& tree,
                        Mira3DAppAttribute::BlockReadObserver* observer);

// Hears the string fields of a block as it is read and keeps the narrow ones
// (encoding flag other than 1) whose text does not convert in the calling
// thread's code page: the reader took them as empty text.
class NarrowFieldCheck : public Mira3DAppAttribute::BlockReadObserver {
public:
    explicit NarrowFieldCheck(const std::vector<unsigned char>& block) : block_(block) {}
    void OnField(const Mira3DAppAttribute::BlockFieldEvent& field) override;
    // "byte 130: root.children[0].name: narrow text that does not convert
    // from CP936 (read as empty)", one a field.
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    const std::vector<unsigned char>& block_;
    std::vector<std::string> warnings_;
};

// The code set narrow text is read in on this thread, for messages.
std::string ThreadCodeSetName();

// The path of a deeply nested field runs to pages: its ends, the middle
// elided, once it passes 160 characters.
std::string ShortPath(std::string_view path);

// "byte 147: root.children[0].name: needed 6 bytes, 2 remain"
std::string FailureText(const Mira3DAppAttribute::BlockReadFailure& failure);
// The error of a block that does not read: FailureText, and for bytes that
// look like JSON text, the command that makes a block of it.
std::string DamageText(const std::vector<unsigned char>& block, const Mira3DAppAttribute::BlockReadFailure& failure);

}  // namespace attrblock
