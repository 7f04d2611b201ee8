// Start-up registration of the framework's 23 classes with the process-wide factory.
#pragma once

namespace qx {

// Registers ReleaseGlobalFactory as an exit handler, then each class's creator under its type
// name. Fills a table only; fails only by memory exhaustion.
void RegisterSerializableClasses();

}  // namespace qx
