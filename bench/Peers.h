#pragma once

#include "TreeShapes.h"

#include <msgpack.hpp>

#include <cstddef>

namespace bench::pb {
class Node;
}
namespace bench::pblean {
class Node;
}

// The same trees for the peers: a Protocol Buffers message and a MessagePack
// encoding, each carrying every field that the attribute block carries.
namespace bench {

// The message equal in content to the tree (filled into `out`, which is
// expected to be empty).
void ToProto(const DataAttribute& node, pb::Node& out);

// The lean message (peer_lean.proto) and the tree back from it.
void ToLeanProto(const DataAttribute& node, pblean::Node& out);
void FromLeanProto(const pblean::Node& message, DataAttribute& node);

// MessagePack: a node is an array of its 16 fields in declaration order, the
// extension an array of its 6; wide strings are bin of their UTF-16LE units.
void PackTree(msgpack::sbuffer& out, const DataAttribute& root);
// The tree back from the unpacked object; false when its shape is not that of
// PackTree.
bool FromMsgpack(const msgpack::object& o, DataAttribute& node);

}  // namespace bench
