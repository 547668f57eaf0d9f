#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/RecordLayout.h>

#include "serial/RecordWriter.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::BlockFieldKind;
using ZephModel3DView::DataBinExtention;
namespace layout = Mira3DAppAttribute::layout;

CDataBlockExt::~CDataBlockExt() = default;

// ---- writing ---------------------------------------------------------------

bool CDataBlockExt::WriteByte(uint8_t value) { return PutValue(value); }

bool CDataBlockExt::WriteStringList(std::vector<CString> list) {
    if (list.size() > UINT32_MAX || !PutValue(static_cast<uint32_t>(list.size()))) return false;
    for (const CString& s : list)
        if (!PutString(s)) return false;
    return true;
}

bool CDataBlockExt::WriteExtension(const DataBinExtention& ext) { return PutExtension(ext, 1); }

bool CDataBlockExt::WriteAttribute(const DataAttribute& node) { return PutAttribute(node, 1); }

using mira3d::detail::kRefused;
using mira3d::detail::RecordWriter;

// The field-by-field writer's sink for the walks: guid fields as WriteBytes
// writes them (a buffer that cannot grow becomes false), string fields as
// WriteString, and the fixed-width fields between them gathered into one
// piece, which goes out whole or not at all.
struct CDataBlockExt::FieldWriter {
    using K = BlockFieldKind;
    explicit FieldWriter(CDataBlockExt& s) : stream(s) {}
    CDataBlockExt& stream;
    unsigned char run[layout::kFixedRunBytes];  // the longest run
    size_t staged = 0;

    template <auto F, class T>
    bool operator()(layout::FieldAt<F>, const T& value) {
        constexpr K kind = layout::FieldAt<F>::kField.kind;
        if constexpr (kind == K::Guid) {
            return Flush() && stream.PutBytesGuarded(&value, sizeof value);
        } else if constexpr (kind == K::String) {
            return Flush() && stream.PutString(value);
        } else {
            Stage(value);
            return true;
        }
    }
    // A fixed-width value into the run; also the counts behind a record's fields.
    template <class T>
    void Stage(T value) {
        assert(staged + sizeof value <= sizeof run);
        staged = static_cast<size_t>(RecordWriter::PutFixed(run + staged, value) - run);
    }
    bool Flush() {
        const size_t n = staged;
        staged = 0;
        return n == 0 || stream.PutRaw(run, n);
    }
};

// Each record first tries one reservation for all of its own bytes; only
// where the field-by-field writer would stop (length limit, nesting bound, a
// buffer that cannot grow) does it run, so both give the same bytes and the
// same result.
bool CDataBlockExt::PutExtension(const DataBinExtention& ext, unsigned depth) {
    const size_t bytes = mira3d::detail::ExtensionBytes(ext, depth);
    if (unsigned char* room = bytes != kRefused && Fits(bytes) ? Reserve(bytes) : nullptr) {
        RecordWriter{room}.Extension(ext);
        Commit(bytes);
        return true;
    }
    if (depth > kMaxNestingDepth) return false;
    FieldWriter fields(*this);
    if (!layout::VisitExtensionFields(ext, fields)) return false;
    if (ext.binBlocks.size() > UINT32_MAX || ext.subExtensions.size() > UINT32_MAX) return false;
    // extType and the block count go out as one piece.
    fields.Stage(static_cast<uint32_t>(ext.binBlocks.size()));
    if (!fields.Flush()) return false;
    for (const auto& block : ext.binBlocks) {
        if (block.size() > UINT32_MAX || !PutValue(static_cast<uint32_t>(block.size()))) return false;
        if (!block.empty() && !PutBytesGuarded(block.data(), block.size())) return false;
    }
    if (!PutValue(static_cast<uint32_t>(ext.subExtensions.size()))) return false;
    for (const auto& sub : ext.subExtensions)
        if (!PutExtension(sub, depth + 1)) return false;
    return true;
}

bool CDataBlockExt::PutAttribute(const DataAttribute& node, unsigned depth) {
    // Never write what no reader of the format would accept back.
    if (depth > kMaxNestingDepth || node.children.size() > UINT32_MAX) return false;
    const size_t bytes = mira3d::detail::OwnRecordBytes(node, depth);
    if (unsigned char* room = bytes != kRefused && Fits(bytes) ? Reserve(bytes) : nullptr) {
        RecordWriter{room}.OwnRecord(node);
        Commit(bytes);
    } else if (!PutOwnRecord(node, depth)) {
        return false;
    }
    const auto& children = node.children;
    mira3d::detail::PrefetchFirst(children.data(), children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        mira3d::detail::PrefetchAt(children.data(), children.size(), i);
        if (!PutAttribute(children[i], depth + 1)) return false;
    }
    return true;
}

bool CDataBlockExt::PutOwnRecord(const DataAttribute& node, unsigned depth) {
    FieldWriter fields(*this);
    if (!layout::VisitNodeFields(node, fields) || !fields.Flush()) return false;
    if (!PutExtension(node.extension, depth + 1)) return false;
    return PutValue(static_cast<uint32_t>(node.children.size()));
}

// ---- reading ---------------------------------------------------------------

// Extends the field path while a diagnostic reader descends; free otherwise.
void CDataBlockExt::PushPath(const char* segment, size_t index) {
    if (!Tracing()) return;
    if (!path_.empty()) path_ += '.';
    path_ += segment;
    if (index != SIZE_MAX) {
        path_ += '[';
        path_ += std::to_string(index);
        path_ += ']';
    }
}

struct CDataBlockExt::PathScope {
    PathScope(CDataBlockExt& stream, const char* segment) : PathScope(stream, segment, SIZE_MAX) {}
    // Inline, with the string work out of line: readers without diagnostics
    // pass here once per record.
    MIRA3D_ALWAYS_INLINE PathScope(CDataBlockExt& stream, const char* segment, size_t index)
        : self(stream.Tracing() ? &stream : nullptr) {
        if (self) Push(segment, index);
    }
    MIRA3D_NOINLINE void Push(const char* segment, size_t index) {
        mark = self->path_.size();
        self->PushPath(segment, index);
    }
    ~PathScope() {
        if (self) self->path_.resize(mark);
    }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

    CDataBlockExt* self;
    size_t mark = 0;
};

namespace {

std::string Join(const std::string& path, const char* name) {
    std::string out = path;
    if (*name) {
        if (!out.empty()) out += '.';
        out += name;
    }
    return out;
}

}  // namespace

// Every failed check of the reader ends here, so that diagnostics see where
// the block broke off.
bool CDataBlockExt::Fail(const char* what, size_t needed) {
    if (failure_ && !failure_->failed) {
        failure_->failed = true;
        failure_->offset = Position();
        failure_->path = Join(path_, what);
        failure_->reason =
            needed ? "needed " + std::to_string(needed) + " bytes, " + std::to_string(Remaining()) + " remain"
                   : std::string("damaged");
        if (!hint_.empty()) failure_->reason += " (" + hint_ + ")";
    }
    return Refused();
}

// The failures that are not a field running short: where the record that
// could not be read begins.
bool CDataBlockExt::Broke(const char* reason) {
    if (failure_ && !failure_->failed) {
        failure_->failed = true;
        failure_->offset = Position();
        failure_->path = path_;
        failure_->reason = reason;
    }
    return Refused();
}

bool CDataBlockExt::Enter(unsigned depth) {
    if (depth <= kMaxNestingDepth) return true;
    return Broke(("records nested deeper than " + std::to_string(kMaxNestingDepth) + " levels").c_str());
}

// A whole field without an observer takes the short way; shortfalls and
// diagnostics the long one. Forced inline: as a call, the short way would cost
// as much again in call overhead.
template <class T>
MIRA3D_ALWAYS_INLINE bool CDataBlockExt::Field(const char* name, int kind, T& target) {
    if (observer_ || sizeof target > Remaining()) return FieldInFull(name, kind, target);
    if constexpr (std::is_same_v<T, bool>) {
        target = *Cursor() != 0;
    } else {
        std::memcpy(&target, Cursor(), sizeof target);
    }
    Advance(sizeof target);
    return true;
}

template <class T>
bool CDataBlockExt::FieldInFull(const char* name, int kind, T& target) {
    const size_t begin = Position();
    bool ok;
    if constexpr (std::is_same_v<T, bool>) {
        uint8_t byte = 0;
        ok = GetRaw(&byte, 1);
        if (ok) target = byte != 0;
    } else {
        ok = GetRaw(&target, sizeof target);
    }
    if (!ok) {
        const size_t end = Position();
        Seek(static_cast<int64_t>(begin), CMemFile::begin);
        Fail(name, sizeof target);
        Seek(static_cast<int64_t>(end), CMemFile::begin);
        return false;
    }
    if (observer_) {
        const std::string path = Join(path_, name);
        observer_->OnField({begin, Position(), path, static_cast<BlockFieldKind>(kind)});
    }
    return true;
}

bool CDataBlockExt::StringField(const char* name, CString& target) {
    // Most string fields of a tree are empty: seven known bytes, read as
    // GetString would, without its decoding work.
    constexpr auto& kEmpty = layout::kEmptyStringField;
    if (!observer_ && Remaining() >= sizeof kEmpty && std::memcmp(Cursor(), kEmpty, sizeof kEmpty) == 0) {
        target.Empty();
        Advance(sizeof kEmpty);
        return true;
    }
    const size_t begin = Position();
    // The fast reader leaves every string field that is not UTF-16 to this one.
    if (Remaining() && *Cursor() != 1) narrowText_ = true;
    if (!GetString(target)) {
        // Name the part of the field that ran short: its 5-byte head (flag
        // and length) at the field's start, or its payload behind the head.
        const size_t end = Position();
        const size_t have = Remaining() + (end - begin);
        Seek(static_cast<int64_t>(begin), CMemFile::begin);
        if (have < layout::kStringHeadBytes) {
            Fail(name, layout::kStringHeadBytes);
        } else {
            uint32_t length = 0;
            std::memcpy(&length, Cursor() + 1, 4);
            Seek(static_cast<int64_t>(begin + layout::kStringHeadBytes), CMemFile::begin);
            Fail(name, length);
        }
        Seek(static_cast<int64_t>(end), CMemFile::begin);
        return false;
    }
    if (observer_) {
        const std::string path = Join(path_, name);
        observer_->OnField({begin, Position(), path, BlockFieldKind::String});
    }
    return true;
}

namespace {

// The hostile-input budget of counted records, one rule for the three counts
// (children, sub-extensions, byte blocks; and a string list's) in both
// readers. A count promises the smallest record's bytes for each of its
// records that the bytes remaining, less those promised to records announced
// earlier, can hold; reaching a promised record gives its promise back.
struct CountedRecords {
    // Promises the records of a count that the bytes back; returns how many.
    MIRA3D_ALWAYS_INLINE static size_t Promise(uint32_t count, size_t minRecordBytes, size_t remaining,
                                               size_t& pending) {
        const size_t avail = remaining > pending ? remaining - pending : 0;
        const size_t sized = static_cast<uint64_t>(count) * minRecordBytes <= avail ? count : avail / minRecordBytes;
        pending += sized * minRecordBytes;
        return sized;
    }
    // Record i of a count of which the first sized were promised.
    MIRA3D_ALWAYS_INLINE static void Reach(size_t& pending, uint32_t i, size_t sized, size_t minRecordBytes) {
        if (i < sized) pending -= minRecordBytes;
    }
};

// Cold and out of line, so that the count reader stays small enough to inline.
MIRA3D_COLD MIRA3D_NOINLINE std::string CountHint(const std::string& path, const char* name, size_t begin,
                                                  uint32_t value) {
    return Join(path, name) + " at byte " + std::to_string(begin) + " announces " + std::to_string(value) +
           " records, more than the whole block can hold";
}

}  // namespace

// Reads a count and decides how many of its records to size at once: all of
// them when the bytes that remain, less those promised to records announced
// earlier, can hold that many of the smallest record (they are then promised
// too); otherwise only as many as fit, and the caller adds the others one at a
// time as reading reaches them. A damaged count thus costs no more memory than
// the block's own bytes, and a truncated block still breaks off at the field
// that runs short. Well-formed blocks always take the first branch.
MIRA3D_ALWAYS_INLINE bool CDataBlockExt::Count(const char* name, uint32_t& count, size_t minRecordBytes,
                                               size_t& sized) {
    const size_t begin = Position();
    uint32_t value = 0;
    if (!Field(name, static_cast<int>(BlockFieldKind::Count), value)) return false;
    sized = CountedRecords::Promise(value, minRecordBytes, Remaining(), pending_);
    if (sized < value) {
        // A count that no block of this size could hold is worth naming; a
        // plausible one simply met a truncated block.
        if (failure_ && hint_.empty() && static_cast<uint64_t>(value) * minRecordBytes > GetLength())
            hint_ = CountHint(path_, name, begin, value);
    }
    count = value;
    return true;
}

bool CDataBlockExt::ReadByte(uint8_t& value) { return GetRaw(&value, 1); }

bool CDataBlockExt::ReadStringList(std::vector<CString>& list) {
    uint32_t count = 0;
    size_t sized = 0;
    if (!Count("", count, kMinStringFieldBytes, sized)) return false;
    list.reserve(list.size() + sized);
    for (uint32_t i = 0; i < count; ++i) {
        CountedRecords::Reach(pending_, i, sized, kMinStringFieldBytes);
        CString s;
        if (!GetString(s)) return false;
        list.push_back(std::move(s));
    }
    return true;
}

bool CDataBlockExt::ReadExtension(DataBinExtention& ext) { return ReadTree(nullptr, &ext); }

bool CDataBlockExt::ReadAttribute(DataAttribute& node) {
    PathScope scope(*this, "root");
    return ReadTree(&node, nullptr);
}

namespace {

constexpr const char* kUnbacked = "the bytes that remain belong to records announced earlier";

// Sizes a vector for the elements of a count: those whose bytes the count
// promised and, when it promised fewer than all, the one behind them, in
// which a cut block ends; and at least those that it already holds, up to the
// count. A block cut in its last announced record thus leaves as many
// elements as announced, what a failed read never reaches keeps its place
// and content, and no element is ever added later, so pointers into the
// vector stay valid.
template <class T>
void Fit(std::vector<T>& v, uint32_t count, size_t sized) {
    const size_t upFront = sized < count ? sized + 1 : sized;
    v.resize(std::max(upFront, std::min<size_t>(count, v.size())));
}

// Reading an element past those its count promised: it fails there either
// way, since the bytes that remain, less those promised, hold less than the
// smallest record. When the block simply ends, the element is read (so that
// the failure names the field that ran short); otherwise its bytes belong to
// records announced earlier and are not spent twice.
bool Unbacked(size_t i, size_t sized, size_t elements, size_t remaining, size_t minRecordBytes) {
    return i >= elements || (i >= sized && remaining >= minRecordBytes);
}

}  // namespace

// One record whose nested records are being read: a node (its extension,
// then its children) or an extension record (its sub-extensions).
struct CDataBlockExt::Frame {
    enum Stage : uint8_t { NodeExtension, NodeChildren, Extensions };
    void* record;
    uint32_t next;   // the next element to read
    uint32_t count;  // elements announced
    uint32_t sized;  // elements whose bytes the count promised
    uint16_t depth;  // the record's own level
    Stage stage;
    size_t mark;  // the field path's length outside the record

    // The fast reader makes the elements of a count in place as it reaches
    // them (each before any of its fields, so the checked reader finds the
    // one it takes over); when reading fails, the rest are made as Fit would
    // have left them.
    void Complete() {
        if (sized != count) return;  // sized by Fit
        if (stage == NodeChildren) Grow(static_cast<DataAttribute*>(record)->children);
        if (stage == Extensions) Grow(static_cast<DataBinExtention*>(record)->subExtensions);
    }
    template <class T>
    void Grow(std::vector<T>& v) const {
        if (v.size() < count) v.resize(count);
    }
};

// Reads records one after the other with the open ones on a heap stack, not
// by recursion: the thread's stack use does not grow with the nesting.
bool CDataBlockExt::ReadTree(DataAttribute* node, DataBinExtention* ext) {
    const size_t mark = path_.size();
    // Trees made by the module are a few levels deep: one allocation of the
    // open records serves them whole.
    constexpr size_t kOpenLevelsAtFirst = 16;
    std::vector<Frame> open;
    open.reserve(kOpenLevelsAtFirst);
    if (!(node ? OpenNode(open, *node, 1, mark) : OpenExtension(open, *ext, 1, mark))) {
        if (Tracing()) path_.resize(mark);
        return false;
    }
    const bool ok = Tracing() ? Walk(open) : FastWalk(open);
    if (Tracing()) path_.resize(mark);
    return ok;
}

bool CDataBlockExt::OpenNode(std::vector<Frame>& open, DataAttribute& node, unsigned depth, size_t mark) {
    if (!NodeFields(node)) return false;
    open.push_back({&node, 0, 0, 0, static_cast<uint16_t>(depth), Frame::NodeExtension, mark});
    const size_t inner = path_.size();
    PushPath(layout::kNodeExtension, SIZE_MAX);
    return OpenExtension(open, node.extension, depth + 1, inner);
}

bool CDataBlockExt::OpenExtension(std::vector<Frame>& open, DataBinExtention& ext, unsigned depth, size_t mark) {
    uint32_t subs = 0;
    size_t sized = 0;
    if (!ExtensionFields(ext) || !Count(layout::kExtensionSubExtensions.name, subs, kMinExtensionRecordBytes, sized))
        return false;
    // Fail before a record past the nesting limit exists: a tree read so far
    // must still save.
    if (subs && !Enter(depth + 1)) return false;
    Fit(ext.subExtensions, subs, sized);
    open.push_back(
        {&ext, 0, subs, static_cast<uint32_t>(sized), static_cast<uint16_t>(depth), Frame::Extensions, mark});
    return true;
}

bool CDataBlockExt::Walk(std::vector<Frame>& open) {
    while (!open.empty())
        if (!Step(open)) return false;
    return true;
}

// One step of the reader: the children count of a node whose extension is
// read, the next nested record of the open record, or closing it.
bool CDataBlockExt::Step(std::vector<Frame>& open) {
    Frame& f = open.back();
    const unsigned depth = f.depth;
    if (f.stage == Frame::NodeExtension) {
        // The node's extension is read; its children follow.
        auto& node = *static_cast<DataAttribute*>(f.record);
        uint32_t count = 0;
        size_t sized = 0;
        if (!Count(layout::kNodeChildren.name, count, kMinNodeRecordBytes, sized)) return false;
        // A child has its own level and one below it for its extension.
        if (count && !Enter(depth + 2)) return false;
        Fit(node.children, count, sized);
        f.stage = Frame::NodeChildren;
        f.count = count;
        f.sized = static_cast<uint32_t>(sized);
        return true;
    }
    if (f.next == f.count) {
        if (Tracing()) path_.resize(f.mark);
        open.pop_back();
        return true;
    }
    const uint32_t i = f.next++;
    const size_t mark = path_.size();
    if (f.stage == Frame::NodeChildren) {
        auto& children = static_cast<DataAttribute*>(f.record)->children;
        CountedRecords::Reach(pending_, i, f.sized, kMinNodeRecordBytes);
        PushPath(layout::kNodeChildren.name, i);
        if (Unbacked(i, f.sized, children.size(), Remaining(), kMinNodeRecordBytes)) return Broke(kUnbacked);
        return OpenNode(open, children[i], depth + 1, mark);
    }
    auto& subs = static_cast<DataBinExtention*>(f.record)->subExtensions;
    CountedRecords::Reach(pending_, i, f.sized, kMinExtensionRecordBytes);
    PushPath(layout::kExtensionSubExtensions.name, i);
    if (Unbacked(i, f.sized, subs.size(), Remaining(), kMinExtensionRecordBytes)) return Broke(kUnbacked);
    return OpenExtension(open, subs[i], depth + 1, mark);
}

namespace {

// The reader without diagnostics, its position in a local: the same fields
// into the same places as the checked reader, in the same order (so that an
// allocation fails at the same point of both), for records whose every field
// lies whole in the block and takes the usual form. Each returns the position
// behind what it read, or null for anything else, which the checked reader
// then reads from the start of its step.
using Cur = const unsigned char*;

MIRA3D_ALWAYS_INLINE bool Have(Cur p, Cur end, size_t n) { return n <= static_cast<size_t>(end - p); }

// Elements are made in storage that, fresh from the allocator, is rarely in
// the cache, and a record made while its fields are read stalls on each line
// it misses (tables of a few children read 1.7 times slower so). Asking for
// the storage a few kilobytes ahead lets the lines arrive meanwhile, as
// default-building the whole vector first used to bring them in.
constexpr size_t kMadeAheadBytes = 8192;
constexpr size_t kCacheLine = 64;
template <class T>
constexpr size_t kMadeAhead = kMadeAheadBytes / sizeof(T) ? kMadeAheadBytes / sizeof(T) : 1;

template <class T>
MIRA3D_ALWAYS_INLINE void PrefetchStorage(const T* first, size_t n) {
    const char* at = reinterpret_cast<const char*>(first);
    for (size_t off = 0; off < n * sizeof(T); off += kCacheLine) MIRA3D_PREFETCH(at + off);
}

// Readies a vector for a count the bytes back whole: what it holds past the
// count goes, and room is made for the rest, so that no element moves while
// the reader makes them.
template <class T>
void Prepare(std::vector<T>& v, uint32_t count) {
    if (v.size() >= count) {
        v.erase(v.begin() + count, v.end());
    } else {
        v.reserve(count);
        PrefetchStorage(v.data() + v.size(), std::min<size_t>(count - v.size(), kMadeAhead<T>));
    }
}

// Element i of a prepared vector, for the reader to overwrite: the one the
// vector holds, or the next one, made in place with its defaults inline
// rather than by a call per element.
template <class T>
MIRA3D_ALWAYS_INLINE T& ElementAt(std::vector<T>& v, size_t i) {
    if (i < v.size()) return v[i];
    assert(i == v.size() && i < v.capacity());
    if (i + kMadeAhead<T> < v.capacity()) PrefetchStorage(v.data() + i + kMadeAhead<T>, 1);
    return v.emplace_back(std::in_place);
}

// A count whose records the bytes that remain (less those promised) can all
// hold; they are promised too.
MIRA3D_ALWAYS_INLINE Cur FastCount(Cur p, Cur end, uint32_t& count, size_t minRecordBytes, size_t& pending) {
    if (!Have(p, end, 4)) return nullptr;
    std::memcpy(&count, p, 4);
    p += 4;
    // A count it cannot promise whole is the checked reader's; FastWalk undoes the promise.
    if (CountedRecords::Promise(count, minRecordBytes, static_cast<size_t>(end - p), pending) != count) return nullptr;
    return p;
}

// UTF-16 string fields (flag 1) only.
MIRA3D_ALWAYS_INLINE Cur FastString(Cur p, Cur end, CString& target) {
    if (!Have(p, end, layout::kStringHeadBytes) || *p != 1) return nullptr;
    uint32_t length;
    std::memcpy(&length, p + 1, 4);
    p += layout::kStringHeadBytes;
    if (!Have(p, end, length)) return nullptr;
    if (length == 2 && p[0] == 0 && p[1] == 0) {
        target.Empty();
        return p + 2;
    }
    const size_t n = mira3d::detail::UnitsBeforeNul(p, length / 2);
    mira3d::detail::CopyReversedUnits(target.GetBufferSetLength(n), p, n);
    return p + length;
}

// The fast reader's sink of the field walks: each fixed-width run is checked
// once, where it begins, and its fields copied from their offsets in it.
struct FastFields {
    Cur p, end;

    template <auto F, class T>
    MIRA3D_ALWAYS_INLINE bool operator()(layout::FieldAt<F>, T& target) {
        if constexpr (layout::FieldAt<F>::kField.kind == BlockFieldKind::String) {
            return (p = FastString(p, end, target)) != nullptr;
        } else {
            constexpr size_t offset = layout::FieldAt<F>::kRunOffset, bytes = layout::FieldAt<F>::kRunBytes;
            if constexpr (offset == 0)
                if (!Have(p, end, bytes)) return false;
            if constexpr (std::is_same_v<T, bool>) {
                target = p[offset] != 0;
            } else {
                std::memcpy(&target, p + offset, sizeof target);
            }
            if constexpr (offset + sizeof target == bytes) p += bytes;
            return true;
        }
    }
};

Cur FastNodeFields(Cur p, Cur end, DataAttribute& node) {
    FastFields fields{p, end};
    return layout::VisitNodeFields(node, fields) ? fields.p : nullptr;
}

Cur FastExtensionFields(Cur p, Cur end, DataBinExtention& ext, size_t& pending) {
    FastFields fields{p, end};
    if (!layout::VisitExtensionFields(ext, fields)) return nullptr;
    uint32_t blocks;
    if (!(p = FastCount(fields.p, end, blocks, CDataBlockExt::kMinByteBlockBytes, pending))) return nullptr;
    auto& list = ext.binBlocks;
    Prepare(list, blocks);
    for (uint32_t i = 0; i < blocks; ++i) {
        CountedRecords::Reach(pending, i, blocks, CDataBlockExt::kMinByteBlockBytes);
        uint32_t size;
        if (!Have(p, end, 4)) return nullptr;
        std::memcpy(&size, p, 4);
        p += 4;
        if (!Have(p, end, size)) return nullptr;
        if (i < list.size()) {
            list[i].assign(p, p + size);
        } else {
            list.emplace_back(p, p + size);
        }
        p += size;
    }
    return p;
}

}  // namespace

// The steps of Walk with the position and the promised bytes in locals. A
// step it cannot take whole is undone (position, promise, open records) and
// taken by Step, so that results and failures are the checked reader's.
bool CDataBlockExt::FastWalk(std::vector<Frame>& open) {
    const Cur end = Cursor() + Remaining();
    Cur p = Cursor();
    size_t pending = pending_;
    while (!open.empty()) {
        const size_t opened = open.size();
        const Frame saved = open.back();
        const Cur start = p;
        const size_t promised = pending;
        if (Cur q = FastStep(open, p, end, pending)) {
            p = q;
            continue;
        }
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(opened), open.end());
        open.back() = saved;
        Advance(static_cast<size_t>(start - Cursor()));
        pending_ = promised;
        if (!Step(open)) {
            for (Frame& f : open) f.Complete();
            return false;
        }
        p = Cursor();
        pending = pending_;
    }
    Advance(static_cast<size_t>(p - Cursor()));
    pending_ = pending;
    return true;
}

MIRA3D_ALWAYS_INLINE const unsigned char* CDataBlockExt::FastStep(std::vector<Frame>& open, Cur p, Cur end,
                                                                  size_t& pending) {
    Frame& f = open.back();
    const unsigned depth = f.depth;
    if (f.stage == Frame::NodeExtension) {
        uint32_t count;
        if (!(p = FastCount(p, end, count, kMinNodeRecordBytes, pending)) || (count && depth + 2 > kMaxNestingDepth))
            return nullptr;
        Prepare(static_cast<DataAttribute*>(f.record)->children, count);
        f.stage = Frame::NodeChildren;
        f.count = f.sized = count;
        return p;
    }
    if (f.next == f.count) {
        open.pop_back();
        return p;
    }
    const uint32_t i = f.next++;
    // A record whose fields stop short stays made, as far as they went: the
    // checked reader then reads it again in place.
    DataBinExtention* ext;
    if (f.stage == Frame::NodeChildren) {
        auto& children = static_cast<DataAttribute*>(f.record)->children;
        CountedRecords::Reach(pending, i, f.sized, kMinNodeRecordBytes);
        // Past the promised records the checked reader decides.
        if (i >= f.sized) return nullptr;
        DataAttribute& child = ElementAt(children, i);
        if (!(p = FastNodeFields(p, end, child))) return nullptr;
        open.push_back({&child, 0, 0, 0, static_cast<uint16_t>(depth + 1), Frame::NodeExtension, 0});
        ext = &child.extension;
    } else {
        auto& subs = static_cast<DataBinExtention*>(f.record)->subExtensions;
        CountedRecords::Reach(pending, i, f.sized, kMinExtensionRecordBytes);
        if (i >= f.sized) return nullptr;
        ext = &ElementAt(subs, i);
    }
    // The extension record: one level below its node, or its parent's.
    const unsigned level = open.back().depth + 1;
    uint32_t subs;
    if (!(p = FastExtensionFields(p, end, *ext, pending)) ||
        !(p = FastCount(p, end, subs, kMinExtensionRecordBytes, pending)) || (subs && level + 1 > kMaxNestingDepth))
        return nullptr;
    Prepare(ext->subExtensions, subs);
    open.push_back({ext, 0, subs, subs, static_cast<uint16_t>(level), Frame::Extensions, 0});
    return p;
}

// The checked reader's sink: every field with its checks, heard by the
// observer. When nobody observes, a fixed-width run that lies whole in the
// block takes one bounds check; otherwise field by field, so that a short
// block fills and fails as always.
struct CDataBlockExt::FieldReader {
    CDataBlockExt& stream;
    const unsigned char* run = nullptr;  // the run being read without checks

    template <auto F, class T>
    MIRA3D_ALWAYS_INLINE bool operator()(layout::FieldAt<F>, T& target) {
        constexpr layout::Field field = layout::FieldAt<F>::kField;
        if constexpr (field.kind == BlockFieldKind::String) {
            return stream.StringField(field.name, target);
        } else {
            constexpr size_t offset = layout::FieldAt<F>::kRunOffset, bytes = layout::FieldAt<F>::kRunBytes;
            if constexpr (offset == 0)
                run = !stream.observer_ && stream.Remaining() >= bytes ? stream.Cursor() : nullptr;
            if (run) {
                if constexpr (std::is_same_v<T, bool>) {
                    target = run[offset] != 0;
                } else {
                    std::memcpy(&target, run + offset, sizeof target);
                }
                if constexpr (offset + sizeof target == bytes) stream.Advance(bytes);
                return true;
            }
            if constexpr (std::is_same_v<layout::FieldAt<F>, layout::FieldAt<layout::kType>>) {
                // A cut kind leaves the node's kind as it was (the other fields
                // take the bytes that remain): a half-read kind names no kind.
                int32_t type = 0;
                if (!stream.Field(field.name, int(field.kind), type)) return false;
                target = type;
                return true;
            } else {
                return stream.Field(field.name, int(field.kind), target);
            }
        }
    }
};

bool CDataBlockExt::ExtensionFields(DataBinExtention& ext) {
    using K = BlockFieldKind;
    if (!layout::VisitExtensionFields(ext, FieldReader{*this})) return false;

    uint32_t blocks = 0;
    size_t sized = 0;
    if (!Count(layout::kExtensionBinBlocks.name, blocks, kMinByteBlockBytes, sized)) return false;
    Fit(ext.binBlocks, blocks, sized);
    for (uint32_t i = 0; i < blocks; ++i) {
        CountedRecords::Reach(pending_, i, sized, kMinByteBlockBytes);
        PathScope scope(*this, layout::kExtensionBinBlocks.name, i);
        uint32_t size = 0;
        if (Unbacked(i, sized, ext.binBlocks.size(), Remaining(), kMinByteBlockBytes)) return Broke(kUnbacked);
        if (!Field("", int(K::Length), size)) return false;
        if (size > Remaining()) {
            Fail("", size);
            Advance(Remaining());
            return false;
        }
        auto& block = ext.binBlocks[i];
        const size_t begin = Position();
        block.resize(size);
        if (size) std::memcpy(block.data(), Cursor(), size);
        Advance(size);
        if (observer_ && size) observer_->OnField({begin, Position(), path_, K::Bytes});
    }
    return true;
}

bool CDataBlockExt::NodeFields(DataAttribute& node) { return layout::VisitNodeFields(node, FieldReader{*this}); }
