// Preloaded into the program under test only. glibc has taken MALLOC_PERTURB_ in by the time this runs, so the
// program keeps overwriting the memory it frees, while the processes it starts (the web engine's, whose
// software GL driver crashes under the overwrite on its own) inherit neither the setting nor this library.
#include <stdlib.h>

__attribute__((constructor)) static void keep_to_this_process(void)
{
    unsetenv("MALLOC_PERTURB_");
    unsetenv("LD_PRELOAD");
}
