#include "TreeRefs.h"

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>

namespace mira3d_attr {

namespace {

// Every live reference by the address of its record. The records of one
// vector lie in one address range, so the references into a vector that an
// edit moves are one range of this map.
std::multimap<uintptr_t, Ref*>& Registry() {
    static auto* registry = new std::multimap<uintptr_t, Ref*>;  // outlives every reference
    return *registry;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void Unregister(Ref* ref) {
    auto& registry = Registry();
    auto [first, last] = registry.equal_range(Address(ref->target()));
    for (auto it = first; it != last; ++it)
        if (it->second == ref) {
            registry.erase(it);
            return;
        }
}

std::vector<Ref*> RefsAt(const void* target) {
    std::vector<Ref*> refs;
    auto [first, last] = Registry().equal_range(Address(target));
    for (auto it = first; it != last; ++it) refs.push_back(it->second);
    return refs;
}

// References into the records of list, taken out of the registry with their
// element index and their offset inside the element.
struct Held {
    Ref* ref;
    size_t index;
    size_t offset;
};

template <class T>
std::vector<Held> TakeRefsIn(const std::vector<T>& list) {
    std::vector<Held> held;
    if (list.empty()) return held;
    auto& registry = Registry();
    const uintptr_t begin = Address(list.data());
    const uintptr_t end = begin + list.size() * sizeof(T);
    auto it = registry.lower_bound(begin);
    while (it != registry.end() && it->first < end) {
        const uintptr_t at = it->first - begin;
        held.push_back({it->second, at / sizeof(T), at % sizeof(T)});
        it = registry.erase(it);
    }
    return held;
}

template <class T, class NewIndex>
void PutBack(const std::vector<T>& list, const std::vector<Held>& held, NewIndex newIndex) {
    auto& registry = Registry();
    for (const Held& h : held) {
        auto* record = reinterpret_cast<const unsigned char*>(list.data() + newIndex(h.index));
        void* target = const_cast<unsigned char*>(record + h.offset);
        // The reference is out of the registry: set its target directly.
        h.ref->Retarget(target, h.ref->owner());
        registry.emplace(Address(target), h.ref);
    }
}

// Records about to be destroyed, each with the tree it has moved into with an
// ancestor (none: a referenced record moves into a tree of its own). A work
// list rather than recursion: a tree built in code may be very deep.
struct Doomed {
    std::vector<std::pair<DataAttribute*, TreePtr>> nodes;
    std::vector<std::pair<DataBinExtention*, TreePtr>> extensions;
};

void RescueExtension(DataBinExtention& ext, const TreePtr& owner, Doomed& doomed) {
    auto refs = RefsAt(&ext);
    DataBinExtention* current = &ext;
    TreePtr now = owner;
    if (owner) {
        for (Ref* r : refs) r->SetOwner(owner);
    } else if (!refs.empty()) {
        now = std::make_shared<Tree>();
        now->node.extension = std::move(ext);
        current = &now->node.extension;
        for (Ref* r : refs) r->Retarget(current, now);
    }
    for (auto& sub : current->subExtensions) doomed.extensions.emplace_back(&sub, now);
}

void RescueNode(DataAttribute& node, const TreePtr& owner, Doomed& doomed) {
    auto atNode = RefsAt(&node);
    auto atExt = RefsAt(&node.extension);
    DataAttribute* current = &node;
    TreePtr now = owner;
    if (now) {
        for (Ref* r : atNode) r->SetOwner(now);
        for (Ref* r : atExt) r->SetOwner(now);
    } else if (!atNode.empty()) {
        now = std::make_shared<Tree>();
        now->node = std::move(node);
        current = &now->node;
        for (Ref* r : atNode) r->Retarget(current, now);
        for (Ref* r : atExt) r->Retarget(&current->extension, now);
    } else if (!atExt.empty()) {
        auto tree = std::make_shared<Tree>();
        tree->node.extension = std::move(node.extension);
        for (Ref* r : atExt) r->Retarget(&tree->node.extension, tree);
        for (auto& sub : tree->node.extension.subExtensions) doomed.extensions.emplace_back(&sub, tree);
        for (auto& child : node.children) doomed.nodes.emplace_back(&child, nullptr);
        return;
    }
    for (auto& sub : current->extension.subExtensions) doomed.extensions.emplace_back(&sub, now);
    for (auto& child : current->children) doomed.nodes.emplace_back(&child, now);
}

// Moving a record moves none of the records below it, so the pointers
// waiting in the lists stay valid.
void RescueAll(Doomed& doomed) {
    while (!doomed.nodes.empty() || !doomed.extensions.empty()) {
        if (!doomed.nodes.empty()) {
            auto [node, owner] = std::move(doomed.nodes.back());
            doomed.nodes.pop_back();
            RescueNode(*node, owner, doomed);
        } else {
            auto [ext, owner] = std::move(doomed.extensions.back());
            doomed.extensions.pop_back();
            RescueExtension(*ext, owner, doomed);
        }
    }
}

// Rescues what is referenced in the record, then destroys the rest of its subtree.
template <class T>
void Rescue(T& record) {
    Doomed doomed;
    if constexpr (std::is_same_v<T, DataAttribute>)
        doomed.nodes.emplace_back(&record, nullptr);
    else
        doomed.extensions.emplace_back(&record, nullptr);
    RescueAll(doomed);
    ReleaseTree(record);
}

template <class T>
void Insert(std::vector<T>& list, size_t index, T value) {
    auto held = TakeRefsIn(list);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    PutBack(list, held, [index](size_t i) { return i >= index ? i + 1 : i; });
}

template <class T>
void Erase(std::vector<T>& list, size_t index) {
    Rescue(list[index]);
    auto held = TakeRefsIn(list);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    PutBack(list, held, [index](size_t i) { return i > index ? i - 1 : i; });
}

template <class T>
void Replace(std::vector<T>& list, size_t index, T value) {
    Rescue(list[index]);
    list[index] = std::move(value);
}

template <class T>
void Clear(std::vector<T>& list) {
    for (auto& item : list) Rescue(item);
    list.clear();
}

}  // namespace

Ref::Ref(TreePtr owner, void* target, RefKind kind) : Ref(std::move(owner), target, kind, true) {}

Ref::Ref(TreePtr owner, void* target, RefKind kind, bool registered)
    : owner_(std::move(owner)), target_(target), kind_(kind), registered_(registered) {
    if (registered_) Registry().emplace(Address(target_), this);
}

std::unique_ptr<Ref> Ref::Root(TreePtr owner, void* target, RefKind kind) {
    return std::unique_ptr<Ref>(new Ref(std::move(owner), target, kind, false));
}

Ref::~Ref() {
    if (registered_) Unregister(this);
}

// A reference that an edit has taken out of the registry (TakeRefsIn) is put
// back by the edit; the others move their entry here.
void Ref::Retarget(void* target, TreePtr owner) {
    auto& registry = Registry();
    bool found = false;
    if (registered_) {
        auto [first, last] = registry.equal_range(Address(target_));
        for (auto it = first; it != last; ++it)
            if (it->second == this) {
                registry.erase(it);
                found = true;
                break;
            }
    }
    target_ = target;
    owner_ = std::move(owner);
    if (found) registry.emplace(Address(target_), this);
}

std::unique_ptr<Ref> NewTree(DataAttribute node) {
    auto tree = std::make_shared<Tree>();
    tree->node = std::move(node);
    DataAttribute* root = &tree->node;
    return Ref::Root(std::move(tree), root, RefKind::Node);
}

std::unique_ptr<Ref> NewExtensionTree(DataBinExtention ext) {
    auto tree = std::make_shared<Tree>();
    tree->node.extension = std::move(ext);
    DataBinExtention* root = &tree->node.extension;
    return Ref::Root(std::move(tree), root, RefKind::Extension);
}

void InsertNode(std::vector<DataAttribute>& list, size_t index, DataAttribute node) {
    Insert(list, index, std::move(node));
}
void EraseNode(std::vector<DataAttribute>& list, size_t index) { Erase(list, index); }
void ReplaceNode(std::vector<DataAttribute>& list, size_t index, DataAttribute node) {
    Replace(list, index, std::move(node));
}
void ClearNodes(std::vector<DataAttribute>& list) { Clear(list); }
void InsertExtension(std::vector<DataBinExtention>& list, size_t index, DataBinExtention ext) {
    Insert(list, index, std::move(ext));
}
void EraseExtension(std::vector<DataBinExtention>& list, size_t index) { Erase(list, index); }
void ReplaceExtension(std::vector<DataBinExtention>& list, size_t index, DataBinExtention ext) {
    Replace(list, index, std::move(ext));
}
void ClearExtensions(std::vector<DataBinExtention>& list) { Clear(list); }

void AssignExtension(DataBinExtention& ext, DataBinExtention value) {
    for (auto& sub : ext.subExtensions) Rescue(sub);
    ReleaseTree(ext);
    ext = std::move(value);
}

}  // namespace mira3d_attr
