// The address checks' defaults for the libFuzzer programs (ASAN_OPTIONS
// still overrides them).  Freed memory waits in a quarantine of 10 MB
// instead of 256 MB before it is handed out again: one input frees far less
// than that, so a use after free within an input is still caught, but the
// allocations no longer cycle through 256 MB of pages that the caches and
// the page tables have long dropped.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=10";
}
