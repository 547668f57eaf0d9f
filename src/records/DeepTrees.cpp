#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>

#include "OwnFields.h"

#include <new>
#include <utility>
#include <vector>

namespace {

using Mira3D::DATA::DataAttribute;
using mira3d::detail::CopyOwnFields;
using mira3d::detail::SameOwnFields;
using ZephModel3DView::DataBinExtention;

// Levels the destructor may still recurse through: an ordinary tree lies
// within them and is released without a work list.
constexpr unsigned kShallowLevels = 32;

// Lists detached from below kShallowLevels, destroyed after the tree above.
struct Detached {
    std::vector<std::vector<DataAttribute>> nodes;
    std::vector<std::vector<DataBinExtention>> extensions;
};

// Moves list onto pending; out of memory, it stays where it is.
template <class T>
void Detach(std::vector<T>& list, std::vector<std::vector<T>>& pending) noexcept {
    try {
        pending.push_back(std::move(list));
    } catch (const std::bad_alloc&) {
    }
}

// Destroys the nested records bottom up while the walk is on them, each list
// once its records hold none; below kShallowLevels a list is detached instead.
void Trim(DataBinExtention& ext, unsigned level, Detached& out) noexcept {
    if (ext.subExtensions.empty()) return;
    if (level >= kShallowLevels) return Detach(ext.subExtensions, out.extensions);
    for (auto& sub : ext.subExtensions) Trim(sub, level + 1, out);
    std::vector<DataBinExtention>().swap(ext.subExtensions);
}

// The node's extension records count their levels afresh: the destructor
// goes down one chain after the other, never both at once.
void Trim(DataAttribute& node, unsigned level, Detached& out) noexcept {
    Trim(node.extension, 0, out);
    if (node.children.empty()) return;
    if (level >= kShallowLevels) return Detach(node.children, out.nodes);
    for (auto& child : node.children) Trim(child, level + 1, out);
    std::vector<DataAttribute>().swap(node.children);
}

// Every detached list is trimmed in turn before it is destroyed.
void ReleaseDetached(Detached& out) noexcept {
    while (!out.nodes.empty() || !out.extensions.empty()) {
        if (!out.nodes.empty()) {
            std::vector<DataAttribute> list = std::move(out.nodes.back());
            out.nodes.pop_back();
            for (auto& node : list) Trim(node, 1, out);
        } else {
            std::vector<DataBinExtention> list = std::move(out.extensions.back());
            out.extensions.pop_back();
            for (auto& ext : list) Trim(ext, 1, out);
        }
    }
}

// Whether every list lies within kShallowLevels, so the copy constructor may
// recurse through the tree: far cheaper than copying by work list.
bool Shallow(const DataBinExtention& ext, unsigned level) noexcept {
    if (level >= kShallowLevels) return ext.subExtensions.empty();
    for (const auto& sub : ext.subExtensions)
        if (!Shallow(sub, level + 1)) return false;
    return true;
}

bool Shallow(const DataAttribute& node, unsigned level) noexcept {
    if (!Shallow(node.extension, 0)) return false;
    if (level >= kShallowLevels) return node.children.empty();
    for (const auto& child : node.children)
        if (!Shallow(child, level + 1)) return false;
    return true;
}

// Copies the extension records of each pair, destination first made
// empty-listed; pending pointers stay valid as every list is sized once.
void CopyExtensions(std::vector<std::pair<const DataBinExtention*, DataBinExtention*>>& pending) {
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        CopyOwnFields(*from, *to);
        to->subExtensions.resize(from->subExtensions.size());
        for (size_t i = 0; i < from->subExtensions.size(); ++i)
            pending.emplace_back(&from->subExtensions[i], &to->subExtensions[i]);
    }
}

bool SameExtensions(std::vector<std::pair<const DataBinExtention*, const DataBinExtention*>>& pending) {
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        if (!SameOwnFields(*a, *b) || a->subExtensions.size() != b->subExtensions.size()) return false;
        for (size_t i = 0; i < a->subExtensions.size(); ++i)
            pending.emplace_back(&a->subExtensions[i], &b->subExtensions[i]);
    }
    return true;
}

}  // namespace

namespace ZephModel3DView {

void ReleaseTree(DataBinExtention& ext) noexcept {
    if (Shallow(ext, 0)) {
        std::vector<DataBinExtention>().swap(ext.subExtensions);
        return;
    }
    Detached out;
    Trim(ext, 0, out);
    std::vector<DataBinExtention>().swap(ext.subExtensions);
    ReleaseDetached(out);
}

DataBinExtention CopyTree(const DataBinExtention& ext) {
    if (Shallow(ext, 0)) return ext;
    DataBinExtention copy;
    try {
        std::vector<std::pair<const DataBinExtention*, DataBinExtention*>> pending{{&ext, &copy}};
        CopyExtensions(pending);
    } catch (...) {
        ReleaseTree(copy);
        throw;
    }
    return copy;
}

bool SameTree(const DataBinExtention& a, const DataBinExtention& b) {
    std::vector<std::pair<const DataBinExtention*, const DataBinExtention*>> pending{{&a, &b}};
    return SameExtensions(pending);
}

}  // namespace ZephModel3DView

namespace Mira3D::DATA {

void ReleaseTree(DataAttribute& node) noexcept {
    if (Shallow(node, 0)) {
        std::vector<DataAttribute>().swap(node.children);
        std::vector<DataBinExtention>().swap(node.extension.subExtensions);
        return;
    }
    Detached out;
    Trim(node, 0, out);
    std::vector<DataAttribute>().swap(node.children);
    std::vector<DataBinExtention>().swap(node.extension.subExtensions);
    ReleaseDetached(out);
}

DataAttribute CopyTree(const DataAttribute& node) {
    if (Shallow(node, 0)) return node;
    DataAttribute copy;
    try {
        std::vector<std::pair<const DataAttribute*, DataAttribute*>> nodes{{&node, &copy}};
        std::vector<std::pair<const DataBinExtention*, DataBinExtention*>> extensions;
        while (!nodes.empty()) {
            auto [from, to] = nodes.back();
            nodes.pop_back();
            CopyOwnFields(*from, *to);
            extensions.emplace_back(&from->extension, &to->extension);
            CopyExtensions(extensions);
            to->children.resize(from->children.size());
            for (size_t i = 0; i < from->children.size(); ++i) nodes.emplace_back(&from->children[i], &to->children[i]);
        }
    } catch (...) {
        ReleaseTree(copy);
        throw;
    }
    return copy;
}

bool SameTree(const DataAttribute& a, const DataAttribute& b) {
    std::vector<std::pair<const DataAttribute*, const DataAttribute*>> nodes{{&a, &b}};
    std::vector<std::pair<const DataBinExtention*, const DataBinExtention*>> extensions;
    while (!nodes.empty()) {
        auto [x, y] = nodes.back();
        nodes.pop_back();
        if (!SameOwnFields(*x, *y) || x->children.size() != y->children.size()) return false;
        extensions.emplace_back(&x->extension, &y->extension);
        if (!SameExtensions(extensions)) return false;
        for (size_t i = 0; i < x->children.size(); ++i) nodes.emplace_back(&x->children[i], &y->children[i]);
    }
    return true;
}

}  // namespace Mira3D::DATA
