#pragma once

// Code: an umbrella; each included header names its own.
// Attribute trees and blocks without the plug-in frame: records, the block
// stream and format with its diagnostics, the builder, the visitor and dotted
// paths. What a program needs that only builds, reads or writes blocks.
#include <Mira3DAppAttribute/AnsiCodePage.h>
#include <Mira3DAppAttribute/BlockDiagnostics.h>
#include <Mira3DAppAttribute/BlockMemory.h>
#include <Mira3DAppAttribute/CAttributeBuilder.h>
#include <Mira3DAppAttribute/CAttributeVisitor.h>
#include <Mira3DAppAttribute/CDataBlockExt.h>
#include <Mira3DAppAttribute/CDataBlockFile.h>
#include <Mira3DAppAttribute/CMemFile.h>
#include <Mira3DAppAttribute/CString.h>
#include <Mira3DAppAttribute/CStringArray.h>
#include <Mira3DAppAttribute/DataAttribute.h>
#include <Mira3DAppAttribute/DataBinExtention.h>
#include <Mira3DAppAttribute/DottedPath.h>
#include <Mira3DAppAttribute/Export.h>
#include <Mira3DAppAttribute/Guid.h>
#include <Mira3DAppAttribute/TextCodec.h>
#include <Mira3DAppAttribute/Version.h>
