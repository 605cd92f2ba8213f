// The elements of media metadata: the XMP wrappers, RDF containers and list items, the compartment
// elements and the keyword elements of foreign namespaces.
#include "element_handlers.h"

namespace cvstore {

void RegisterMetadataElements() {}

} // namespace cvstore
