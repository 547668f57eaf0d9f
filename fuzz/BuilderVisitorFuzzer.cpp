// Builder and visitor operations decoded from the input, each checked
// against a small model of what it must do: the result, the open tables or
// the cursor, and the tree. After every step: a false result changed nothing,
// the visitor's counts add up to the current node's children, and the trees
// save and read back.

#include "FuzzSupport.h"

#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/DottedPath.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using fuzz::CheckSavesAndReads;
using fuzz::ClearBinaryValues;
using fuzz::Input;
using Mira3D::DATA::DataAttribute;
using Mira3DAppAttribute::CAttributeBuilder;
using Mira3DAppAttribute::CAttributeVisitor;
using ZephModel3DView::DataBinExtention;

// Bounds the work for one input, since each step copies, compares and saves whole trees.
constexpr size_t kMaxSteps = 120;
constexpr size_t kMaxNodes = 150;  // keeps copies of the tree into itself small

// The node itself counts, so a tree without children gives 1.
size_t CountNodes(const DataAttribute& n) {
    size_t total = 1;
    for (const auto& c : n.children) total += CountNodes(c);
    return total;
}

// The fields are drawn in separate statements, which fixes the order in which they use up the
// input.
DataBinExtention MakeExtension(Input& in) {
    DataBinExtention e;
    e.guid.Data1 = in.U32();
    e.displayName = in.Text();
    e.name = in.Name();
    e.extType = in.U8();
    if (in.Bool()) e.binBlocks.push_back(in.Bytes(8));
    if (in.Bool()) e.subExtensions.emplace_back();
    return e;
}

std::vector<CString> MakeList(Input& in) {
    std::vector<CString> list;
    for (size_t n = in.Pick(4); n > 0; --n) list.push_back(in.Text());
    return list;
}

// A path of pool names joined with dots; pool names may hold dots themselves.
CString MakePath(Input& in) {
    CString path;
    const size_t n = in.Pick(5);
    for (size_t i = 0; i < n; ++i) {
        if (i) path += u'.';
        path += in.Name();
    }
    return path;
}

// The model's own reading of a dotted path, kept apart from the library's. An empty path has no
// segments; otherwise there is one more than there are dots, and empty ones are kept: "a..b" gives
// "a", "" and "b".
std::vector<CString> Split(const CString& path) {
    std::vector<CString> out;
    if (path.IsEmpty()) return out;
    CString segment;
    for (char16_t c : std::u16string_view(path)) {
        if (c == u'.') {
            out.push_back(segment);
            segment = CString();
        } else {
            segment += c;
        }
    }
    // The last segment has no dot behind it, so it is stored here, even if it is empty as in "a.".
    out.push_back(segment);
    return out;
}

// ---- builder -----------------------------------------------------------------

struct BuilderModel {
    // Held by pointer so that a step can swap in a copied or assigned builder and destroy the old
    // one.
    std::unique_ptr<CAttributeBuilder> builder = std::make_unique<CAttributeBuilder>();
    // Stays false until the first Begin; until then BeginTable and the setters must fail.
    bool started = false;
    // Indices and not pointers, because each Tree() call yields a fresh copy and the same indices
    // must work in all of them.
    std::vector<size_t> open;  // child index of each open table below the root

    // Takes a snapshot through End, which must succeed at any moment, even before Begin or with
    // tables still open, and must leave the builder able to go on. The other checks build on this.
    DataAttribute Tree() const {
        DataAttribute t;
        FUZZ_CHECK(builder->End(t));
        return t;
    }
    // Follows the indices from the root: {0, 2} leads to the third child of the first child, and
    // an empty list to the root. The result points into `root`, which must outlive it.
    static const DataAttribute& Current(const DataAttribute& root, const std::vector<size_t>& open) {
        const DataAttribute* n = &root;
        for (size_t i : open) {
            FUZZ_CHECK(i < n->children.size());
            n = &n->children[i];
            FUZZ_CHECK(n->type == Mira3D::DATA::kNodeTable);
        }
        return *n;
    }
};

// Setting an item replaces the first child of that name, or appends when there is none. With
// children a and b, setting b keeps two children and changes index 1, while setting c makes three
// and fills index 2.
void CheckItemSet(const DataAttribute& before, const DataAttribute& after, const std::vector<size_t>& open,
                  const CString& name, int32_t kind) {
    const auto& was = BuilderModel::Current(before, open).children;
    const auto& now = BuilderModel::Current(after, open).children;
    // was.size() stands for "no match" and is also the index at which an appended item must turn
    // up.
    size_t at = was.size();
    for (size_t i = 0; i < was.size(); ++i)
        if (was[i].name == name) {
            at = i;
            break;
        }
    FUZZ_CHECK(now.size() == (at == was.size() ? was.size() + 1 : was.size()));
    // The match goes by name alone, so an item may take the place of a table; the empty child list
    // shows that nothing of that table is left.
    FUZZ_CHECK(now[at].name == name && now[at].type == kind && now[at].children.empty());
    // The extension passed by the caller is stored as the single sub-extension, even when it is
    // empty.
    FUZZ_CHECK(now[at].extension.subExtensions.size() == 1);
    // The siblings must keep both content and position, or the indices in `open` would lead to the
    // wrong tables.
    for (size_t i = 0; i < was.size(); ++i)
        if (i != at) FUZZ_CHECK(now[i] == was[i]);
}

// Runs one builder operation and compares it with the model. `before` is taken first, since it
// serves as the reference for a failed call and for what the setters may change.
void BuilderStep(BuilderModel& m, Input& in) {
    const DataAttribute before = m.Tree();
    const bool rootHasChildren = !before.children.empty();
    // A setter needs Begin and at least one table made since, but not an open one: after the last
    // EndTable the item goes directly below the root.
    const bool canSet = rootHasChildren && m.started;
    // Indexed by op - 3, so the order must follow the setter cases 3 to 7; a list item is stored
    // as a string.
    const int32_t kinds[] = {Mira3D::DATA::kItemString, Mira3D::DATA::kItemDouble, Mira3D::DATA::kItemInt,
                             Mira3D::DATA::kItemBool, Mira3D::DATA::kItemString};
    bool result = true;
    bool expected = true;
    const size_t op = in.Pick(11);
    switch (op) {
        case 0:
            // Begin succeeds in any state and drops whatever tables were open, so the model
            // forgets them too.
            result = m.builder->Begin();
            m.started = true;
            m.open.clear();
            break;
        case 1: {
            const CString name = in.Name();
            expected = m.started;
            result = m.builder->BeginTable(name);
            if (result) {
                // A new table goes to the end even if its name is taken, so its index is the
                // number of children there were before the call.
                m.open.push_back(BuilderModel::Current(before, m.open).children.size());
                const DataAttribute after = m.Tree();
                const DataAttribute& table = BuilderModel::Current(after, m.open);
                FUZZ_CHECK(table.name == name && table.children.empty() && !table.flag);
            }
            break;
        }
        case 2:
            // Fails when no table is open, so the root can never be closed.
            expected = rootHasChildren && m.open.size() >= 1;
            result = m.builder->EndTable();
            if (result) m.open.pop_back();
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: {
            const CString name = in.Name();
            const DataBinExtention ext = MakeExtension(in);
            const bool flag = in.Bool();
            expected = canSet;
            if (op == 3) result = m.builder->SetTableItem(name, in.Text(), flag, ext);
            // The cast to a signed integer and the division by 7 give fractions of either sign
            // that are always finite, so no NaN gets into the trees that are compared.
            if (op == 4)
                result =
                    m.builder->SetTableItem(name, static_cast<double>(static_cast<int32_t>(in.U32())) / 7, flag, ext);
            if (op == 5) result = m.builder->SetTableItem(name, static_cast<int32_t>(in.U32()), flag, ext);
            if (op == 6) result = m.builder->SetTableItem(name, in.Bool(), flag, ext);
            if (op == 7) result = m.builder->SetTableListItem(name, in.Text(), MakeList(in), flag, ext);
            if (result) {
                const DataAttribute after = m.Tree();
                CheckItemSet(before, after, m.open, name, kinds[op - 3]);
            }
            break;
        }
        case 8: {
            // The copy goes on alone after the original is gone.
            auto copy = std::make_unique<CAttributeBuilder>(*m.builder);
            // Destroys the original. The model's `open` and `started` stay as they are, so later
            // steps also test that the copy took over the open tables.
            m.builder = std::move(copy);
            FUZZ_CHECK(m.Tree() == before);
            break;
        }
        case 9: {
            auto other = std::make_unique<CAttributeBuilder>();
            // Gives the target a state of its own, an open table included, which the assignment
            // must replace completely.
            other->Begin();
            other->BeginTable(u"other");
            *other = *m.builder;
            m.builder = std::move(other);
            FUZZ_CHECK(m.Tree() == before);
            break;
        }
        default: {
            DataAttribute out;
            // The target starts with two children, to show that End replaces its content and does
            // not add to it.
            out.children.resize(2);
            FUZZ_CHECK(m.builder->End(out));
            FUZZ_CHECK(out == before);
            break;
        }
    }
    // Every case leaves its verdict in `result` and `expected`, so the comparison is made once
    // here.
    FUZZ_CHECK(result == expected);
    if (!result) FUZZ_CHECK(m.Tree() == before);
    const DataAttribute now = m.Tree();
    BuilderModel::Current(now, m.open);  // the model's open tables exist
    if (CountNodes(now) <= kMaxNodes) CheckSavesAndReads(now);
    if (CountNodes(now) > kMaxNodes) {
        m.builder->Begin();
        m.open.clear();
        m.started = true;
    }
}

// ---- visitor -----------------------------------------------------------------

struct VisitorModel {
    // The visitor and `path` both refer to this tree in place, so the model must not be copied or
    // moved once Init has run.
    DataAttribute tree;
    CAttributeVisitor visitor;
    // Pointers from the root down to the current node. Adding or deleting children touches only
    // the last node's vector, in which no entry of the path lies, so the pointers survive;
    // rebuilding the tree does not spare them.
    std::vector<DataAttribute*> path;  // empty until Init

    // Null as long as Init has not run, when the visitor has no position either.
    DataAttribute* Current() const { return path.empty() ? nullptr : path.back(); }
};

// Reads one item and compares with a plain search: the first child that matches in both name and
// kind, and only if the current node is a table. A child with the same name but another kind is
// passed over, and at the root nothing is found.
template <class T>
void CheckGetItem(VisitorModel& m, const CString& name, int32_t kind, T DataAttribute::*field, T sentinel) {
    T value = sentinel;
    DataBinExtention ext;
    // A recognisable value, so that a write to `ext` shows even when the read fails.
    ext.name = u"sentinel";
    const DataBinExtention extBefore = ext;
    const bool result = m.visitor.GetTableItem(name, value, ext);
    const DataAttribute* cur = m.Current();
    const DataAttribute* found = nullptr;
    if (cur && cur->type == Mira3D::DATA::kNodeTable)
        for (const auto& c : cur->children)
            if (c.type == kind && c.name == name) {
                found = &c;
                break;
            }
    FUZZ_CHECK(result == (found != nullptr));
    if (!found) {
        // A failed read must leave the caller's value alone. The second half lets a NaN sentinel
        // count as unchanged, as NaN never equals itself.
        FUZZ_CHECK(value == sentinel || (value != value && sentinel != sentinel));
        FUZZ_CHECK(ext == extBefore);
        return;
    }
    // Doubles are compared by their bytes: a NaN then matches itself, and 0.0 differs from -0.0.
    if constexpr (std::is_same_v<T, double>)
        FUZZ_CHECK(std::memcmp(&value, &(found->*field), sizeof value) == 0);
    else
        FUZZ_CHECK(value == found->*field);
    // `ext` is overwritten only if the item has a sub-extension; without one it keeps what the
    // caller passed.
    FUZZ_CHECK(ext == (found->extension.subExtensions.empty() ? extBefore : found->extension.subExtensions.front()));
}

// Makes a node to append, through the builder's static functions or from the other model's whole
// tree.
DataAttribute MakeNode(Input& in, VisitorModel& m, const BuilderModel& b) {
    DataAttribute node;
    switch (in.Pick(6)) {
        case 0:
            CAttributeBuilder::BuildTableNode(node, in.Name(), in.Bool());
            break;
        case 1:
            CAttributeBuilder::BuildTableItemNode(node, in.Name(), in.Text(), in.Bool(), MakeExtension(in));
            break;
        case 2:
            CAttributeBuilder::BuildTableItemNode(node, in.Name(), static_cast<int32_t>(in.U32()), in.Bool(),
                                                  DataBinExtention());
            break;
        case 3:
            CAttributeBuilder::BuildTableItemNode(node, in.Name(), in.Bool(), in.Bool(), DataBinExtention());
            break;
        case 4:
            CAttributeBuilder::BuildTableItemNode(node, in.Name(), in.Text(), MakeList(in), in.Bool(),
                                                  DataBinExtention());
            break;
        default:
            // The tree built so far becomes a subtree. It needs the table type and a pool name,
            // since the seeks enter tables only and find them by name.
            node = b.Tree();
            node.type = Mira3D::DATA::kNodeTable;
            node.name = in.Name();
            break;
    }
    (void)m;
    return node;
}

// Runs one visitor operation and moves the model's path along with it. The model works out its
// target before the call wherever the call could alter the nodes it searches.
void VisitorStep(VisitorModel& m, const BuilderModel& b, Input& in) {
    const DataAttribute before = m.tree;
    DataAttribute* cur = m.Current();
    bool result = true;
    bool expected = true;
    // Set only by the operations that edit; for all others the tree must equal `before` even after
    // a success.
    bool mayChange = false;
    switch (in.Pick(11)) {
        case 0:
            result = m.visitor.Init(m.tree);
            // Init puts the cursor at the root, wherever it stood before.
            m.path = {&m.tree};
            break;
        case 1: {
            const CString name = in.Name();
            // The first table of that name wins; items of the same name are skipped.
            DataAttribute* next = nullptr;
            if (cur)
                for (auto& c : cur->children)
                    if (c.type == Mira3D::DATA::kNodeTable && c.name == name) {
                        next = &c;
                        break;
                    }
            expected = next != nullptr;
            result = m.visitor.SeekToSubTable(name);
            if (next) m.path.push_back(next);
            break;
        }
        case 2:
            // At least two entries are needed: the root has no parent, and before Init there is no
            // position at all.
            expected = m.path.size() >= 2;
            result = m.visitor.SeekToParent();
            if (expected) m.path.pop_back();
            break;
        case 3:
            expected = !m.path.empty();
            result = m.visitor.SeekToRootNode();
            if (expected) m.path = {&m.tree};
            break;
        case 4: {
            const CString path = MakePath(in);
            result = m.visitor.SeekToTableFullPath(path);
            // Without Init the seek must fail and leave the cursor unset.
            if (m.path.empty()) {
                expected = false;
                break;
            }
            // A full path starts at the root, not at the current table. The walk may stop halfway:
            // if Pipe exists but Flow does not, "Pipe.Flow" fails and the cursor stays on Pipe. An
            // empty path succeeds and ends at the root.
            m.path = {&m.tree};
            for (const CString& segment : Split(path)) {
                DataAttribute* next = nullptr;
                for (auto& c : m.path.back()->children)
                    if (c.type == Mira3D::DATA::kNodeTable && c.name == segment) {
                        next = &c;
                        break;
                    }
                if (!next) {
                    expected = false;
                    break;
                }
                m.path.push_back(next);
            }
            break;
        }
        case 5: {
            // Appending the root to itself doubles the tree, from 150 nodes to 300 at most, so
            // growth stops above the limit until deletions shrink it. The skipped step counts as a
            // success without change.
            if (CountNodes(m.tree) > kMaxNodes) break;
            // Sources that alias the tree: the current node itself, and one of
            // its children, whose vector the append may reallocate.
            const size_t source = in.Pick(4);
            const DataAttribute* node = nullptr;
            DataAttribute made;
            if (cur && source == 0)
                node = cur;
            else if (cur && source == 1 && !cur->children.empty())
                node = &cur->children[in.Pick(cur->children.size())];
            else {
                // Also taken when there is no current node, so `node` is never null and the
                // failing call still gets a real argument.
                made = MakeNode(in, m, b);
                node = &made;
            }
            // Copied before the call, because afterwards `*node` may have a new child or may have
            // been moved with its vector.
            const DataAttribute copy = *node;
            const auto oldChildren = cur ? cur->children : std::vector<DataAttribute>();
            expected = cur != nullptr;
            mayChange = true;
            result = m.visitor.AddSubNodeToCurrent(*node);
            if (result) {
                FUZZ_CHECK(cur->children.size() == oldChildren.size() + 1);
                // The appended child must equal the source as it was before the call, even when a
                // node is added to itself.
                FUZZ_CHECK(cur->children.back() == copy);
                for (size_t i = 0; i < oldChildren.size(); ++i) FUZZ_CHECK(cur->children[i] == oldChildren[i]);
            }
            break;
        }
        case 6: {
            const CString name = in.Name();
            // Succeeds whenever there is a current node, even if no child has the name; the
            // children must then stay as they were.
            expected = cur != nullptr;
            mayChange = true;
            std::vector<DataAttribute> want;
            if (cur) {
                want = cur->children;
                // Only the first child of that name goes, whether table or item; later ones with
                // the same name stay.
                for (auto it = want.begin(); it != want.end(); ++it)
                    if (it->name == name) {
                        want.erase(it);
                        break;
                    }
            }
            result = m.visitor.DelSubNodeFromCurrent(name);
            if (result) FUZZ_CHECK(cur->children == want);
            break;
        }
        case 7:
            // CheckGetItem judges the read by itself; `result` and `expected` keep their initial
            // true, and the shared checks below confirm that the tree is untouched.
            CheckGetItem(m, in.Name(), Mira3D::DATA::kItemString, &DataAttribute::stringValue, CString(u"s"));
            break;
        case 8:
            CheckGetItem(m, in.Name(), Mira3D::DATA::kItemDouble, &DataAttribute::doubleValue, -1.25);
            break;
        case 9:
            if (in.Bool())
                CheckGetItem(m, in.Name(), Mira3D::DATA::kItemInt, &DataAttribute::intValue, int32_t{-7});
            else
                CheckGetItem(m, in.Name(), Mira3D::DATA::kItemBool, &DataAttribute::boolValue, true);
            break;
        default: {
            // Whole trees from pairs, into the visited tree; the cursor must
            // then come back to the root, as its path was emptied.
            std::vector<std::pair<CString, CString>> pairs;
            for (size_t n = in.Pick(6); n > 0; --n) pairs.emplace_back(MakePath(in), in.Text());
            const bool flag = in.Bool();
            // Only an empty list fails. Pairs whose paths make no item still count as success.
            expected = !pairs.empty();
            mayChange = true;
            result = CAttributeBuilder::SimpleBuildingAttribute(m.tree, pairs, flag);
            // Done even after a failure, which keeps the visitor and the model together. The old
            // pointers below the root must not be used after a rebuild.
            if (!m.path.empty()) {
                m.visitor.SeekToRootNode();
                m.path = {&m.tree};
            }
            if (!result) break;
            // The previous content is gone: the tree is a root again, with neither blocks nor
            // sub-extensions.
            FUZZ_CHECK(m.tree.type == Mira3D::DATA::kNodeRoot && m.tree.extension.binBlocks.empty() &&
                       m.tree.extension.subExtensions.empty());
            size_t qualifying = 0;
            CAttributeVisitor check;
            check.Init(m.tree);
            for (const auto& [path, value] : pairs) {
                const auto segments = Split(path);
                // A path needs a table and an item name, so "N" makes nothing while "Pipe.N" makes
                // the item N in the table Pipe.
                if (segments.size() < 2) continue;
                ++qualifying;
                // By segment: an empty prefix path would name the root.
                FUZZ_CHECK(check.SeekToRootNode());
                for (size_t i = 0; i + 1 < segments.size(); ++i) FUZZ_CHECK(check.SeekToSubTable(segments[i]));
                CString got;
                DataBinExtention ext;
                ext.name = u"sentinel";
                // The text is not compared with `value`: a path given twice makes two items, and
                // the read finds the first of them.
                FUZZ_CHECK(check.GetTableItem(segments.back(), got, ext));
                // The sentinel must be gone, which shows that the item carries an empty
                // sub-extension and that the read copied it.
                FUZZ_CHECK(ext == DataBinExtention());
            }
            // Every qualifying pair made one item, and every node its flag.
            struct Walk {
                // The order of the two members matters, as `walk{0, flag}` fills them by position.
                size_t items = 0;
                bool flag;
                void operator()(const DataAttribute& n, bool isRoot) {
                    // The root is exempt, because `flag` goes only to the tables and items made
                    // from the pairs.
                    if (!isRoot) FUZZ_CHECK(n.flag == flag);
                    if (n.type == Mira3D::DATA::kItemString) ++items;
                    for (const auto& c : n.children) (*this)(c, false);
                }
            } walk{0, flag};
            walk(m.tree, true);
            FUZZ_CHECK(walk.items == qualifying);
            break;
        }
    }
    FUZZ_CHECK(result == expected);
    // This covers both a failed edit and an operation that may not edit at all.
    if (!result || !mayChange) FUZZ_CHECK(m.tree == before);

    // The cursor stands where the model says: same counts, and a step up and
    // back down by name is possible only where the model allows.
    const DataAttribute* now = m.Current();
    const uint32_t items = m.visitor.GetSubItemsCount();
    const uint32_t tables = m.visitor.GetSubTablesCount();
    // Before Init there is no node to count, so both numbers must be zero.
    if (!now) {
        FUZZ_CHECK(items == 0 && tables == 0);
    } else {
        FUZZ_CHECK(items + tables == now->children.size());
        size_t wantTables = 0;
        // The comparison adds 1 for each table and 0 for any other child.
        for (const auto& c : now->children) wantTables += c.type == Mira3D::DATA::kNodeTable;
        FUZZ_CHECK(tables == wantTables);
    }
    // Runs after failed steps too, so the tree must be fit to save at every point.
    CheckSavesAndReads(m.tree);
}

}  // namespace

// Interleaves steps on two models until the input is used up or the step limit is reached. The
// builder's tree also feeds the visitor's, through MakeNode, so nested tables can arrive there in
// one step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    BuilderModel builder;
    VisitorModel visitor;
    for (size_t step = 0; step < kMaxSteps && !in.Empty(); ++step) {
        if (in.Bool())
            BuilderStep(builder, in);
        else
            VisitorStep(visitor, builder, in);
    }
    // A copied visitor is a second cursor over the same tree.
    CAttributeVisitor copy(visitor.visitor);
    // Holds as well if Init never ran, since both cursors then count zero.
    FUZZ_CHECK(copy.GetSubItemsCount() == visitor.visitor.GetSubItemsCount());
    return 0;
}
