#pragma once

#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>

#include <cstddef>
#include <memory>
#include <vector>

// Python objects that stand for a node or an extension inside a tree.
//
// A tree is owned by every reference into it (shared_ptr<Tree>). Children
// live by value in std::vector, so inserting or erasing a sibling moves the
// records: every live reference is therefore kept in one registry, ordered by
// address, and the edits below move the references with their records. A
// record that is erased while referenced is moved out into a tree of its own,
// with the references into its subtree, so a view never dangles and keeps
// the value it had. All of this runs with the GIL held.
namespace mira3d_attr {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

// A free-standing extension lives in the extension of an otherwise unused node.
struct Tree {
    // Not defaulted: make_shared would zero the whole record before
    // constructing it, a good part of making a small tree's Node.
    Tree() {}
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    // A tree built in code may be nested far deeper than the destructor's
    // recursion could take.
    ~Tree() { ReleaseTree(node); }
    DataAttribute node;
};
using TreePtr = std::shared_ptr<Tree>;

enum class RefKind { Node, Extension };

class Ref {
public:
    Ref(TreePtr owner, void* target, RefKind kind);
    // The root of its tree, which no list edit moves: kept out of the registry.
    static std::unique_ptr<Ref> Root(TreePtr owner, void* target, RefKind kind);
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref();

    DataAttribute& node() const { return *static_cast<DataAttribute*>(target_); }
    DataBinExtention& extension() const { return *static_cast<DataBinExtention*>(target_); }
    const TreePtr& owner() const { return owner_; }
    RefKind kind() const { return kind_; }

    // For the registry only.
    void* target() const { return target_; }
    void Retarget(void* target, TreePtr owner);
    void SetOwner(TreePtr owner) { owner_ = std::move(owner); }

private:
    Ref(TreePtr owner, void* target, RefKind kind, bool registered);

    TreePtr owner_;
    void* target_;
    RefKind kind_;
    bool registered_;
};

// A new tree holding node, and a reference to its root.
std::unique_ptr<Ref> NewTree(DataAttribute node);
std::unique_ptr<Ref> NewExtensionTree(DataBinExtention ext);

// The edits of children and subExtensions lists. index is checked by the caller.
void InsertNode(std::vector<DataAttribute>& list, size_t index, DataAttribute node);
void EraseNode(std::vector<DataAttribute>& list, size_t index);
void ReplaceNode(std::vector<DataAttribute>& list, size_t index, DataAttribute node);
void ClearNodes(std::vector<DataAttribute>& list);
void InsertExtension(std::vector<DataBinExtention>& list, size_t index, DataBinExtention ext);
void EraseExtension(std::vector<DataBinExtention>& list, size_t index);
void ReplaceExtension(std::vector<DataBinExtention>& list, size_t index, DataBinExtention ext);
void ClearExtensions(std::vector<DataBinExtention>& list);
// Gives ext the content of value (the record itself stays where it is).
void AssignExtension(DataBinExtention& ext, DataBinExtention value);

}  // namespace mira3d_attr
