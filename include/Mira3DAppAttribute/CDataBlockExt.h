#pragma once

#include <Mira3DAppAttribute/CDataBlockFile.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>
#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/RecordLayout.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Mira3DAppAttribute {
class BlockReadObserver;
struct BlockReadFailure;
}  // namespace Mira3DAppAttribute

// The record-level operations of the attribute block format over the typed
// stream: node records (depth first, parent before children), extension
// records and the string value list blob.
//
// Reading treats the bytes as hostile: no count sizes more records than the
// bytes that remain (less those already promised to announced records) can
// hold and the one a cut block ends in, no length is allocated before the bytes are there, and nesting is
// bounded by kMaxNestingDepth. A well-formed block reads exactly as written.
class MIRA3D_API CDataBlockExt final : public CDataBlockFile {
public:
    // Levels of nested node and extension records, counted together along a
    // path from the root record; a node's own extension is one level below
    // it. Reading keeps one small entry per open level on the heap (not the
    // thread's stack); trees made by the module are a few levels deep. Why
    // 1000: far past any tree a host makes, yet shallow enough that code
    // walking a tree by recursion (the records' own copy, compare and
    // destruction, a caller's visitor, the tools' JSON) stays well inside a
    // thread's default stack; the writer refuses what the reader would.
    static constexpr unsigned kMaxNestingDepth = 1000;
    // Smallest encodings a damaged block may present (string fields with
    // L = 0), used to bound announced counts.
    static constexpr size_t kMinNodeRecordBytes = Mira3DAppAttribute::layout::kMinNodeRecordBytes;
    static constexpr size_t kMinExtensionRecordBytes = Mira3DAppAttribute::layout::kMinExtensionRecordBytes;
    static constexpr size_t kMinByteBlockBytes = Mira3DAppAttribute::layout::kMinByteBlockBytes;
    static constexpr size_t kMinStringFieldBytes = Mira3DAppAttribute::layout::kMinStringFieldBytes;

    CDataBlockExt() = default;
    ~CDataBlockExt() override;

    virtual bool WriteByte(uint8_t value);
    virtual bool WriteStringList(std::vector<CString> list);
    virtual bool WriteExtension(const ZephModel3DView::DataBinExtention& ext);
    virtual bool WriteAttribute(const Mira3D::DATA::DataAttribute& node);
    virtual bool ReadByte(uint8_t& value);
    virtual bool ReadStringList(std::vector<CString>& list);
    virtual bool ReadExtension(ZephModel3DView::DataBinExtention& ext);
    virtual bool ReadAttribute(Mira3D::DATA::DataAttribute& node);

    // Diagnostics: the observer hears every field as it is read; the failure
    // record receives where and why the first failed read broke off.
    void SetObserver(Mira3DAppAttribute::BlockReadObserver* observer) noexcept { observer_ = observer; }
    void SetFailureRecord(Mira3DAppAttribute::BlockReadFailure* failure) noexcept { failure_ = failure; }
    // Whether a string field read so far was in narrow text (encoding flag
    // other than 1), which the tree holds as UTF-16 and writes back so.
    bool ReadNarrowText() const noexcept { return narrowText_; }

private:
    bool PutExtension(const ZephModel3DView::DataBinExtention& ext, unsigned depth);
    bool PutAttribute(const Mira3D::DATA::DataAttribute& node, unsigned depth);
    bool PutOwnRecord(const Mira3D::DATA::DataAttribute& node, unsigned depth);
    struct Frame;
    bool ReadTree(Mira3D::DATA::DataAttribute* node, ZephModel3DView::DataBinExtention* ext);
    bool OpenNode(std::vector<Frame>& open, Mira3D::DATA::DataAttribute& node, unsigned depth, size_t mark);
    bool OpenExtension(std::vector<Frame>& open, ZephModel3DView::DataBinExtention& ext, unsigned depth, size_t mark);
    bool Walk(std::vector<Frame>& open);
    bool Step(std::vector<Frame>& open);
    bool FastWalk(std::vector<Frame>& open);
    const unsigned char* FastStep(std::vector<Frame>& open, const unsigned char* at, const unsigned char* end,
                                  size_t& pending);
    bool NodeFields(Mira3D::DATA::DataAttribute& node);
    bool ExtensionFields(ZephModel3DView::DataBinExtention& ext);

    template <class T>
    bool Field(const char* name, int kind, T& target);
    template <class T>
    bool FieldInFull(const char* name, int kind, T& target);
    bool StringField(const char* name, CString& target);
    bool Count(const char* name, uint32_t& count, size_t minRecordBytes, size_t& sized);
    bool Fail(const char* what, size_t needed);
    bool Enter(unsigned depth);
    bool Broke(const char* reason);
    bool Tracing() const noexcept { return observer_ || failure_; }
    void PushPath(const char* segment, size_t index);

    struct PathScope;
    struct FieldWriter;
    struct FieldReader;

    size_t pending_ = 0;  // bytes promised to records announced but not yet read
    Mira3DAppAttribute::BlockReadObserver* observer_ = nullptr;
    Mira3DAppAttribute::BlockReadFailure* failure_ = nullptr;
    std::string path_;
    std::string hint_;  // the first count that announced more than the block can hold
    bool narrowText_ = false;
};

namespace Mira3DAppAttribute {
using ::CDataBlockExt;
using ::CDataBlockFile;
}  // namespace Mira3DAppAttribute
