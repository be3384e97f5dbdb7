// How many processors this process may run on.
#pragma once

namespace quorvel {

// The processors of the process's affinity mask (what taskset or a container allows), at least 1.
unsigned UsableProcessors();

}  // namespace quorvel
