#include "food/service_tavolix.hpp"

// Operations of this area not built yet answer nothing, which reaches the
// front end as an empty object.

namespace ordalo {

StatusPtr TServiceTavolix::ObterPesoBalanca() { return nullptr; }

}  // namespace ordalo
