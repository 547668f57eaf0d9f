#pragma once

// Code: an umbrella; each included header names its own.
// Everything a caller of the module needs: trees and blocks (Trees.h) and the
// host interfaces (Host.h).
#include <Mira3DAppAttribute/Host.h>
#include <Mira3DAppAttribute/Trees.h>
