#pragma once

// Everything a caller of the module needs: records, the block stream, the
// builder, the visitor, dotted paths and the host interfaces.
#include <Mira3DAppAttribute/AnsiCodePage.h>
#include <Mira3DAppAttribute/BlockDiagnostics.h>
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
#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/HostData.h>
#include <Mira3DAppAttribute/HostPlatform.h>
