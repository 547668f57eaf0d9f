# The attribute tree as Cap'n Proto, tuned as for the Protocol Buffers
# schema: a GUID as two words of the data section, the extension only when
# the record is not empty, wide strings as Data of their UTF-16LE code units.
@0xa8658086565aa5dc;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("bench::cp");

struct Extension {
  guidLo @0 :UInt64;
  guidHi @1 :UInt64;
  displayName @2 :Data;
  name @3 :Data;
  extType @4 :UInt32;
  binBlocks @5 :List(Data);
  subExtensions @6 :List(Extension);
}

struct Node {
  guidLo @0 :UInt64;
  guidHi @1 :UInt64;
  name @2 :Data;
  type @3 :Int32;
  flag @4 :Bool;
  byteValue @5 :UInt8;
  boolValue @6 :Bool;
  uintValue @7 :UInt32;
  ulongValue @8 :UInt32;
  intValue @9 :Int32;
  doubleValue @10 :Float64;
  stringValue @11 :Data;
  floatValue @12 :Float32;
  int64Value @13 :Int64;
  guidValueLo @14 :UInt64;
  guidValueHi @15 :UInt64;
  extension @16 :Extension;
  children @17 :List(Node);
}
