#include "model/slabs.h"

namespace tarno {

ThreadPool& poolOf(Model& m) {
    if (!m.pool || m.pool->size() != m.threads) {
        m.pool.reset();
        m.pool = std::make_shared<ThreadPool>(m.threads);
    }
    return *m.pool;
}

}  // namespace tarno
