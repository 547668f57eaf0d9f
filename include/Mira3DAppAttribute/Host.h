#pragma once

// Code: an umbrella; each included header names its own.
// The host's side of the plug-in frame: entry protocol, service table and
// messages, data objects and quick editor, and the functions a host process
// provides. What a host (or a simulated one) needs to load and drive the module.
#include <Mira3DAppAttribute/HostApplication.h>
#include <Mira3DAppAttribute/HostData.h>
#include <Mira3DAppAttribute/HostPlatform.h>
