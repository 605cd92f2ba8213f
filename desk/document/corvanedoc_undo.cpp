// The document's undo list as the user drives it: undo, redo and the owned modules new nodes go into.
#include "corvanedoc.h"

int CCorvaneDoc::EnsureOwnedModule(int keyword, std::uint64_t /*time*/) {
    // Until modules are made on demand, every edit stays under the keyword it was asked for.
    return keyword;
}
