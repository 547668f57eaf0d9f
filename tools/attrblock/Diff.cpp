// diff: two trees compared node by node, children matched by identity.
#include "Diff.h"

#include "Batch.h"
#include "CommandLine.h"
#include "FileIo.h"

#include "Encoding.h"
#include "JsonCodec.h"
#include "TreeRows.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <map>
#include <unordered_map>

namespace attrblock {

using Mira3D::DATA::DataAttribute;
using ZephModel3DView::DataBinExtention;

namespace {

// Erases the guid of this extension and, by recursion, of the extensions nested under
// subExtensions. Erasing an absent key from a JSON object does nothing, so an extension that has
// no guid entry passes through unchanged.
void DropGuids(nlohmann::ordered_json& ext) {
    ext.erase("guid");
    if (auto it = ext.find("subExtensions"); it != ext.end())
        for (auto& sub : *it) DropGuids(sub);
}

// With GUIDs counted, the type's own equality decides. Without them, the fields are compared one
// by one and guid is the one left out, at each nesting depth because the recursion passes true on.
// A field that should matter under --ignore-guids has to be listed here by hand.
bool SameExtension(const DataBinExtention& a, const DataBinExtention& b, bool ignoreGuids) {
    if (!ignoreGuids) return a == b;
    if (a.displayName != b.displayName || a.name != b.name || a.extType != b.extType || a.binBlocks != b.binBlocks ||
        a.subExtensions.size() != b.subExtensions.size())
        return false;
    // The size check above lets one index serve both lists. Sub-extensions are compared by
    // position, so the same ones in another order count as different.
    for (size_t i = 0; i < a.subExtensions.size(); ++i)
        if (!SameExtension(a.subExtensions[i], b.subExtensions[i], true)) return false;
    return true;
}

// A child's counterpart in the other tree: the same name and kind; among
// several of those, the same GUID, then the same place in their order.
struct ChildPair {
    // At least one of the two pointers is set. They point into the children vectors of the
    // compared trees, so neither tree may be changed or destroyed while pairs are held.
    const DataAttribute* a;  // null: added
    const DataAttribute* b;  // null: removed
    // Positions in the parents' children, from 0. The index on a null side is set to 0 and means
    // nothing, so test the pointer before using it.
    size_t aIndex, bIndex;
};

// Groups children that may be matched with each other. The name is a view into the node, so a Key
// is valid only as long as the tree it came from.
struct Key {
    std::u16string_view name;
    int32_t type;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    // Must stay in step with operator==: equal name and type have to give an equal hash, or Align
    // would miss counterparts.
    size_t operator()(const Key& key) const {
        return std::hash<std::u16string_view>()(key.name) * 31 + std::hash<int32_t>()(key.type);
    }
};

Key KeyOf(const DataAttribute& node) { return {std::u16string_view(node.name), node.type}; }

// The raw bytes of the GUID serve as a hash map key, which saves writing a hash for GUID. The
// string is binary, not printable text.
std::string GuidKey(const GUID& guid) { return std::string(reinterpret_cast<const char*>(&guid), sizeof guid); }

// The pairs of the children of a and b: first the matched ones in b's order,
// then the removed ones in a's, then the added ones in b's.
std::vector<ChildPair> Align(const DataAttribute& a, const DataAttribute& b, bool byGuid) {
    // Works in three passes: group both child lists by Key, pair up within each key, then write
    // the pairs out by walking bs and as in their own order. The walk order of the unordered maps
    // therefore has no effect on the result, since keys share no children.
    const auto& as = a.children;
    const auto& bs = b.children;
    std::unordered_map<Key, std::vector<size_t>, KeyHash> groups;  // a's children of each key
    for (size_t i = 0; i < as.size(); ++i) groups[KeyOf(as[i])].push_back(i);
    std::unordered_map<Key, std::vector<size_t>, KeyHash> wanted;  // b's children of each key
    for (size_t j = 0; j < bs.size(); ++j) wanted[KeyOf(bs[j])].push_back(j);

    constexpr size_t kNone = ~size_t{0};
    // partner and taken are two sides of one matching and are set together. A child of a is given
    // away once at most, which is what makes the aIndex values distinct for InOrder.
    std::vector<size_t> partner(bs.size(), kNone);  // b's child -> a's
    std::vector<bool> taken(as.size(), false);
    for (auto& [key, js] : wanted) {
        const auto found = groups.find(key);
        // No child of a has this key, so the partners stay kNone and these children come out as
        // added.
        if (found == groups.end()) continue;
        const std::vector<size_t>& is = found->second;
        // GUIDs decide only where both sides have several candidates. A lone child on either side
        // goes straight to the pass by order, so a node whose GUID alone changed is reported as a
        // changed guid and not as one removed and one added.
        if (is.size() > 1 && js.size() > 1 && byGuid) {
            // Null GUIDs identify nothing and are kept out on both sides. When several children of
            // a share a GUID, emplace keeps the first, and the others are left to the pass by
            // order.
            std::unordered_map<std::string, size_t> byIdentity;
            for (size_t i : is)
                if (!(as[i].guid == GUID_NULL)) byIdentity.emplace(GuidKey(as[i].guid), i);
            for (size_t j : js) {
                if (bs[j].guid == GUID_NULL) continue;
                const auto same = byIdentity.find(GuidKey(bs[j].guid));
                // The taken test matters when several children of b carry the same GUID: the first
                // one gets the partner, the later ones fall through to the pass by order.
                if (same == byIdentity.end() || taken[same->second]) continue;
                partner[j] = same->second;
                taken[same->second] = true;
            }
        }
        // The rest in order.
        size_t next = 0;
        // Pairs what is left first with first. If a holds x0 x1 and b holds x0 x1 x2, with no
        // GUIDs to go by, x0 and x1 are paired and x2 is left as added. next only moves forward,
        // so the pass stays linear in the size of the group.
        for (size_t j : js) {
            if (partner[j] != kNone) continue;
            while (next < is.size() && taken[is[next]]) ++next;
            // The children of a with this key are used up; the remaining ones of b keep kNone.
            if (next == is.size()) break;
            partner[j] = is[next];
            taken[is[next]] = true;
        }
    }
    std::vector<ChildPair> pairs;
    pairs.reserve(std::max(as.size(), bs.size()));
    // The order of these three loops is relied upon: Compare takes the pairs before the first null
    // pointer as the matched ones, and InOrder needs those in b's order.
    for (size_t j = 0; j < bs.size(); ++j)
        if (partner[j] != kNone) pairs.push_back({&as[partner[j]], &bs[j], partner[j], j});
    for (size_t i = 0; i < as.size(); ++i)
        if (!taken[i]) pairs.push_back({&as[i], nullptr, i, 0});
    for (size_t j = 0; j < bs.size(); ++j)
        if (partner[j] == kNone) pairs.push_back({nullptr, &bs[j], 0, j});
    return pairs;
}

// Which of the matched pairs (the first count of pairs, in b's order) keep
// their order: a longest run of increasing positions in a. The others moved.
std::vector<bool> InOrder(const std::vector<ChildPair>& pairs, size_t count) {
    // The method is patience sorting. tails[n] is the pair that ends a run of n + 1 pairs with the
    // smallest aIndex seen so far, so the aIndex values along tails increase and can be searched
    // by bisection.
    std::vector<size_t> tails;                      // pair index ending the best run of each length
    // ~0 marks a pair that starts its run; it also ends the walk back below.
    std::vector<size_t> before(count, ~size_t{0});  // the pair ahead of each in its run
    for (size_t k = 0; k < count; ++k) {
        // For aIndex values 2, 0, 1: pair 0 opens tails, pair 1 replaces it since 0 is less than
        // 2, and pair 2 is appended with before[2] = 1. The run is pairs 1 and 2, so pair 0 alone
        // counts as moved.
        const auto at = std::lower_bound(tails.begin(), tails.end(), pairs[k].aIndex,
                                         [&](size_t t, size_t aIndex) { return pairs[t].aIndex < aIndex; });
        if (at != tails.begin()) before[k] = *(at - 1);
        if (at == tails.end())
            tails.push_back(k);
        else
            *at = k;
    }
    std::vector<bool> kept(count, false);
    // Follows the links back from the end of the longest run. tails itself is not the run, as its
    // entries may come from different runs. With no matched pairs the loop does not start.
    for (size_t k = tails.empty() ? ~size_t{0} : tails.back(); k != ~size_t{0}; k = before[k]) kept[k] = true;
    return kept;
}

// The n-th (from 1) of the children of one name, each child's number.
std::vector<size_t> Occurrences(const DataAttribute& parent) {
    // Counted by name alone, whatever the type, because the path shows the name only. Children x,
    // y, x get 1, 1, 2, and the last is written x#2.
    std::unordered_map<std::u16string_view, size_t> seen;
    std::vector<size_t> numbers(parent.children.size());
    for (size_t i = 0; i < parent.children.size(); ++i)
        numbers[i] = ++seen[std::u16string_view(parent.children[i].name)];
    return numbers;
}

// Counted in nodes, not in lines: a node with three differing fields is one changed, and a removed
// subtree is one removed. A matched node can count as both moved and changed.
struct Counts {
    size_t changed = 0, added = 0, removed = 0, moved = 0;
    // Decides between exit status 0 and 1, so each kind of difference that is reported has to be
    // part of this sum.
    bool Any() const { return changed + added + removed + moved > 0; }
    std::string Text() const {
        return std::to_string(changed) + " changed, " + std::to_string(added) + " added, " + std::to_string(removed) +
               " removed, " + std::to_string(moved) + " moved";
    }
};

class Differ {
public:
    // options is kept by reference and out by pointer, so both must outlive the Differ. A null out
    // prints nothing, while counts and onLine still work. The prefix goes in front of each printed
    // line.
    Differ(const DiffOptions& options, Output* out, std::string prefix)
        : options_(options), out_(out), prefix_(std::move(prefix)) {}

    // Iterative, one level of pairs held for each level of depth: any depth
    // is safe, and the work is linear in the nodes of both trees.
    void Compare(const DataAttribute& a, const DataAttribute& b) {
        // The place maps cover every node of both trees, so they are built only when somebody asks
        // for places. This has to come before the first Fields call, which may already report a
        // line.
        if (options_.onLine) {
            placesA_ = Places(a);
            placesB_ = Places(b);
        }
        // The root has no siblings to be matched with, so the two roots are taken as a pair even
        // if their names or types differ.
        Fields(a, b, "(root)");
        // The state of one pair of parents: the pairs of their children, how far the walk has come
        // in next, and the length of the parents' path.
        struct Level {
            std::vector<ChildPair> pairs;
            std::vector<bool> kept;
            std::vector<size_t> aNumbers, bNumbers;
            size_t matched = 0, next = 0, pathSize = 0;
        };
        std::vector<Level> stack;
        // One string shared by all levels. Each level remembers its parent's length in pathSize,
        // and the path is cut back to that before the next child is appended.
        std::string path;
        // Call it while path still names the parents x and y, since their path length is taken
        // from it. For the roots path is empty, so their children are written without a leading
        // "(root)".
        const auto enter = [&](const DataAttribute& x, const DataAttribute& y) {
            Level level;
            level.pairs = Align(x, y, !options_.ignoreGuids);
            // Align puts the matched pairs first, so the first pair with a null side marks their
            // number.
            level.matched = static_cast<size_t>(
                std::find_if(level.pairs.begin(), level.pairs.end(), [](const ChildPair& p) { return !p.a || !p.b; }) -
                level.pairs.begin());
            level.kept = InOrder(level.pairs, level.matched);
            level.aNumbers = Occurrences(x);
            level.bNumbers = Occurrences(y);
            level.pathSize = path.size();
            stack.push_back(std::move(level));
        };
        enter(a, b);
        while (!stack.empty()) {
            // This reference is good only until the stack next grows or shrinks.
            Level& top = stack.back();
            if (top.next == top.pairs.size()) {
                stack.pop_back();
                continue;
            }
            // Moved on before the child is handled, so that after the child's own level is popped
            // the walk goes on with the next sibling.
            const size_t k = top.next++;
            // Copied out of the level, because enter below can reallocate the stack while the pair
            // is still being used.
            const ChildPair pair = top.pairs[k];
            // A matched pair is named and numbered as in b; a's numbering is used for removed
            // nodes only. The same text, such as x#2, can thus stand for different nodes in a
            // removed line and in a changed line.
            const DataAttribute& named = pair.b ? *pair.b : *pair.a;
            const size_t number = pair.b ? top.bNumbers[pair.bIndex] : top.aNumbers[pair.aIndex];
            path.resize(top.pathSize);
            if (!path.empty()) path += '.';
            path += attrtools::Utf16ToUtf8(std::u16string_view(named.name));
            if (number > 1) path += "#" + std::to_string(number);
            if (!pair.b) {
                ++counts.removed;
                // The subtree is not entered, so nothing below a removed or added node gets a line
                // or a count of its own.
                Whole("removed ", *pair.a, path, pair.a, nullptr);
            } else if (!pair.a) {
                ++counts.added;
                Whole("added ", *pair.b, path, nullptr, pair.b);
            } else {
                // kept has entries for the matched pairs only, which is enough because this branch
                // is reached for those alone. The index shift caused by an insertion is no move: a
                // pair going from 3 to 4 behind a new sibling stays in the run and prints nothing.
                if (!top.kept[k]) {
                    ++counts.moved;
                    Line("moved " + path + ": position " + std::to_string(pair.aIndex) + " -> " +
                             std::to_string(pair.bIndex),
                         pair.a, pair.b);
                }
                Fields(*pair.a, *pair.b, path);
                // top is not used past here: enter may move it.
                if (!pair.a->children.empty() || !pair.b->children.empty()) enter(*pair.a, *pair.b);
            }
        }
    }

    Counts counts;

private:
    // The node's own fields, less what the options ignore.
    bool SameFields(const DataAttribute& a, const DataAttribute& b) const {
        // guidValue is compared even with ignoreGuids, because it is a value of the node and not
        // its identity. Floating-point values are compared by their bits, so a NaN equals the same
        // NaN and 0.0 differs from -0.0.
        return (options_.ignoreGuids || a.guid == b.guid) && a.name == b.name && a.type == b.type && a.flag == b.flag &&
               a.byteValue == b.byteValue && a.boolValue == b.boolValue && a.uintValue == b.uintValue &&
               a.ulongValue == b.ulongValue && a.intValue == b.intValue &&
               std::bit_cast<uint64_t>(a.doubleValue) == std::bit_cast<uint64_t>(b.doubleValue) &&
               a.stringValue == b.stringValue &&
               std::bit_cast<uint32_t>(a.floatValue) == std::bit_cast<uint32_t>(b.floatValue) &&
               a.int64Value == b.int64Value && a.guidValue == b.guidValue && a.binaryValue == b.binaryValue &&
               (options_.ignoreExtensions || SameExtension(a.extension, b.extension, options_.ignoreGuids));
    }

    // The JSON form of the node's own fields, string value lists decoded.
    nlohmann::ordered_json Json(const DataAttribute& node) const {
        // Copied field by field to leave the children behind, since copying the node would copy
        // its whole subtree for each changed node. A field new to DataAttribute must be added both
        // here and in SameFields, or its differences are missed or are counted without being
        // shown.
        DataAttribute own;
        own.guid = node.guid;
        own.name = node.name;
        own.type = node.type;
        own.flag = node.flag;
        own.byteValue = node.byteValue;
        own.boolValue = node.boolValue;
        own.uintValue = node.uintValue;
        own.ulongValue = node.ulongValue;
        own.intValue = node.intValue;
        own.doubleValue = node.doubleValue;
        own.stringValue = node.stringValue;
        own.floatValue = node.floatValue;
        own.int64Value = node.int64Value;
        own.guidValue = node.guidValue;
        own.binaryValue = node.binaryValue;
        own.extension = node.extension;
        attrtools::JsonOptions form;
        form.stringLists = true;
        auto json = attrtools::WriteTreeDocument(own, form);
        json.erase("children");
        if (options_.ignoreGuids) {
            json.erase("guid");
            DropGuids(json["extension"]);
        }
        if (options_.ignoreExtensions) json.erase("extension");
        return json;
    }

    // SameFields is the cheap test that most calls should end on; the two JSON forms are built
    // only for a node already known to differ. The node is counted once, then each differing key
    // gets its own line.
    void Fields(const DataAttribute& a, const DataAttribute& b, const std::string& path) {
        if (SameFields(a, b)) return;
        ++counts.changed;
        const auto fa = Json(a), fb = Json(b);
        for (const auto& [key, value] : fa.items()) {
            const auto other = fb.find(key);
            if (other != fb.end() && *other == value) continue;
            Line("changed " + path + ": " + key + ": " + Dump(value) + " -> " + Dump(*other), &a, &b);
        }
    }

    static std::string Dump(const nlohmann::ordered_json& value) {
        // Indent -1 keeps the value on one line, non-ASCII text is written as it is, and invalid
        // UTF-8 is replaced instead of making dump throw.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    // Builds the single line that stands for a subtree: kind, value if there is one, string list
    // if there is one, then the number of direct children, not of all descendants.
    void Whole(const char* what, const DataAttribute& node, const std::string& path, const DataAttribute* inA,
               const DataAttribute* inB) {
        std::string text = std::string(what) + path + ": " + Mira3D::DATA::KindText(node.type);
        bool utf16 = false;
        const std::string value = attrtools::ItemValueText(node, utf16);
        if (!value.empty()) text += " " + value;
        if (node.extension.extType == 2) {
            const auto json = Json(node);
            // Json drops the extension under --ignore-extensions, so the list is looked up instead
            // of assumed to be there.
            if (const auto list = json.find("extension"); list != json.end() && list->contains("stringList"))
                text += " list " + Dump((*list)["stringList"]);
        }
        if (!node.children.empty()) text += " (" + std::to_string(node.children.size()) + " children)";
        Line(text, inA, inB);
    }

    void Line(const std::string& text, const DataAttribute* inA, const DataAttribute* inB) {
        // Comes before the stat test, so onLine receives each line even when nothing is printed.
        // It gets the text without the prefix.
        if (options_.onLine) {
            const auto place = [](const auto& places, const DataAttribute* node) -> int64_t {
                const auto it = node ? places.find(node) : places.end();
                return it == places.end() ? -1 : it->second;
            };
            options_.onLine(OneLine(text), place(placesA_, inA), place(placesB_, inB));
        }
        if (options_.stat || !out_) return;
        out_->Write(prefix_);
        out_->Write(OneLine(text));
        out_->Write("\n");
    }

    // Every node's place in depth-first order, for onLine.
    static std::unordered_map<const DataAttribute*, int64_t> Places(const DataAttribute& root) {
        std::unordered_map<const DataAttribute*, int64_t> places;
        // An explicit stack takes the place of recursion, so deep trees do not use up the call
        // stack.
        std::vector<const DataAttribute*> todo{&root};
        while (!todo.empty()) {
            const DataAttribute* node = todo.back();
            todo.pop_back();
            // The size before the insertion is the node's number, so the root gets 0.
            places.emplace(node, static_cast<int64_t>(places.size()));
            // Pushed last to first, so that the first child is popped first. A root with children
            // x and z, where x has a child y, is numbered root 0, x 1, y 2, z 3.
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) todo.push_back(&*it);
        }
        return places;
    }

    const DiffOptions& options_;
    Output* out_;
    std::string prefix_;
    std::unordered_map<const DataAttribute*, int64_t> placesA_, placesB_;
};

DataAttribute LoadOne(const std::string& file, Streams& streams) {
    // Needed for the call and then dropped: the comparison is about trees, not about how many
    // bytes they took.
    uint64_t consumed = 0;
    return LoadTree(ReadInput(file, streams), file, consumed);
}

// The regular files below dir, by path relative to it.
std::map<std::string, std::string> FilesBelow(const std::string& dir, Streams& streams) {
    namespace fs = std::filesystem;
    // With an error code, is_directory answers false instead of throwing, so a missing path ends
    // in the same usage error as a plain file.
    std::error_code ec;
    if (!fs::is_directory(attrtools::PathFromUtf8(dir), ec)) throw ToolError(kExitUsage, dir + ": not a directory");
    BatchOptions walk;
    walk.files = {dir};
    walk.recursive = true;
    const fs::path root = attrtools::PathFromUtf8(dir);
    // Sorted by relative path, which the merge in DiffDirectories depends on.
    std::map<std::string, std::string> files;
    for (const std::string& file : CollectInputs(walk, streams)) {
        // The generic form has '/' as separator on each platform. The u8string is then copied byte
        // by byte into a std::string, as the two types do not convert.
        const std::u8string relative = attrtools::PathFromUtf8(file).lexically_relative(root).generic_u8string();
        files.emplace(std::string(reinterpret_cast<const char*>(relative.data()), relative.size()), file);
    }
    return files;
}

int DiffTrees(const DiffOptions& options, Streams& streams) {
    // Both trees are loaded before the Output is made, so an input that cannot be read ends the
    // command before any output is begun.
    const DataAttribute a = LoadOne(options.a, streams);
    const DataAttribute b = LoadOne(options.b, streams);
    Output out(options.output, streams);
    Differ differ(options, &out, "");
    differ.Compare(a, b);
    // With stat, Differ prints no lines, so this is the whole output. It is written even if all
    // counts are zero.
    if (options.stat) out.Write(differ.counts.Text() + "\n");
    out.Commit();
    return differ.counts.Any() ? 1 : 0;
}

// Collections: files paired by their path below each directory.
int DiffDirectories(const DiffOptions& options, Streams& streams) {
    const auto as = FilesBelow(options.a, streams);
    const auto bs = FilesBelow(options.b, streams);
    Output out(options.output, streams);
    bool different = false, trouble = false;
    Counts total;
    size_t files = 0;
    auto ai = as.begin();
    auto bi = bs.begin();
    // A merge of two sorted lists. With a, b on one side and b, c on the other, a is removed, b is
    // compared and c is added.
    while (ai != as.end() || bi != bs.end()) {
        // The end tests come first because an iterator at its end must not be dereferenced. If
        // neither flag is set, both iterators are valid and have the same path.
        const bool onlyA = bi == bs.end() || (ai != as.end() && ai->first < bi->first);
        const bool onlyB = !onlyA && (ai == as.end() || bi->first < ai->first);
        if (onlyA || onlyB) {
            different = true;
            // A file found on one side adds to the number of differing files but not to the node
            // totals, as it is not even opened.
            ++files;
            if (!options.stat)
                out.Write(OneLine((onlyA ? "removed file " : "added file ") + (onlyA ? ai : bi)->first) + "\n");
            (onlyA ? ai : bi)++;
            continue;
        }
        // One pair that cannot be compared is reported and the walk goes on. Both trees live
        // inside this block, so no more than one pair of files is in memory at a time.
        try {
            const DataAttribute a = LoadOne(ai->second, streams);
            const DataAttribute b = LoadOne(bi->second, streams);
            Differ differ(options, &out, OneLine(ai->first) + ": ");
            differ.Compare(a, b);
            if (differ.counts.Any()) {
                different = true;
                ++files;
                if (options.stat) out.Write(OneLine(ai->first) + ": " + differ.counts.Text() + "\n");
            }
            total.changed += differ.counts.changed;
            total.added += differ.counts.added;
            total.removed += differ.counts.removed;
            total.moved += differ.counts.moved;
        } catch (const ToolError& e) {
            Report(streams.err, e.what());
            trouble = true;
        }
        // Stands outside the try block so that a failed pair is stepped over too; otherwise the
        // loop would meet it again forever.
        ++ai, ++bi;
    }
    if (options.stat) out.Write(std::to_string(files) + " files differ: " + total.Text() + "\n");
    out.Commit();
    // Trouble outranks a difference, since with a pair left uncompared the answer would be
    // incomplete.
    return trouble ? kExitUsage : different ? 1 : 0;
}

attrtools::Manual DiffManual() {
    // The raw strings carry the delimiter D because the text itself contains a parenthesis
    // followed by a quote, as in "(root)", which would end a plain raw string.
    return {
        .description = R"D(  Walks both trees together and prints a line for every difference, with
  the node's dotted path ("(root)" for the root; the n-th of several
  siblings of one name is NAME#n):
    changed PATH: FIELD: A -> B     a field of the node differs (the values
                                    in the JSON form of to-json, string
                                    value lists as their strings)
    removed PATH: KIND [VALUE]      a node of A without counterpart in B
    added PATH: KIND [VALUE]        a node of B without counterpart in A
    moved PATH: position I -> J     a matched node in another place
  Children are matched by name and kind, then by GUID among several of one
  name and kind, then in order: one insert is one "added" line. A removed
  or added node stands for its whole subtree ("(N children)"). The bytes of
  the blocks do not matter, only the trees they hold.
  --stat prints the counts only. -r compares two directories of blocks,
  pairing the files by their path below each ("added file PATH", "removed
  file PATH" for the others; each line of a pair starts with its path).)D",
        .examples = R"D(  attrblock diff old.blk new.blk
  attrblock diff --ignore-guids built-here.blk built-there.blk
  attrblock diff -r --stat models-old/ models-new/)D",
        .exitStatus = R"D(  0 the trees are the same, 1 they differ, 2 trouble (a file that cannot be
  read, a damaged block, wrong usage), as for diff(1).)D",
    };
}

}  // namespace

// CLI11 keeps references to the fields of options and fills them when the command line is parsed,
// so options must outlive app's parsing. A and B are positional and are taken in the order they
// are added here.
void DiffArguments(CLI::App& app, DiffOptions& options) {
    app.add_option("A", options.a, "Attribute block")->required();
    app.add_option("B", options.b, "Attribute block")->required();
    app.add_flag("--ignore-guids", options.ignoreGuids, "Leave the GUIDs of nodes and extensions out");
    app.add_flag("--ignore-extensions", options.ignoreExtensions, "Leave every node's extension out");
    app.add_flag("--stat", options.stat, "Print the counts of changed, added, removed and moved nodes only");
    app.add_flag("-r,--recursive", options.recursive,
                 "A and B are directories: compare the blocks of the same path below each");
    AddOutput(app, options.output);
    SetManual(app, DiffManual());
}

// Returns 0 for equal and 1 for different. Errors leave as a ToolError with the message kept and
// the exit status replaced, so that a status of 1 cannot be mistaken for a difference.
int Diff(const DiffOptions& options, Streams& streams) {
    try {
        return options.recursive ? DiffDirectories(options, streams) : DiffTrees(options, streams);
    } catch (const ToolError& e) {
        // As for diff(1), trouble is 2 whatever its kind.
        throw ToolError(kExitUsage, e.what());
    }
}

}  // namespace attrblock
