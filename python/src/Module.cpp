// The mira3d_attr extension module: attribute blocks and trees for Python.
#include "Batch.h"
#include "Blocks.h"
#include "Builder.h"
#include "Convert.h"
#include "Nodes.h"
#include "Rows.h"
#include "Visitor.h"

#include <Mira3DAppAttribute/Version.h>

using namespace mira3d_attr;

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled part of mira3d_attr; import mira3d_attr.";
    m.attr("__version__") = MIRA3D_VERSION_STRING;
    InitKinds(m);

    BindBlockError(m);
    DeclareViews(m);
    // BindNodes fetches the Node and Children classes through ClassOf and hangs their methods on
    // them, so DeclareViews has to come first.
    BindNodes(m);
    BindExtensions(m);
    BindVisitor(m);
    BindBuilder(m);
    BindBlockFunctions(m);
    BindRows(m);
    BindBatch(m);
}
