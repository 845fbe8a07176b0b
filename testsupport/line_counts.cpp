// Writes this module's line counts at once. Linked into every counted module of the test
// build (plug-ins and host test executables), so that a process that ends without
// unloading its modules can still write each module's counts first.
extern "C" void __gcov_dump(void);

extern "C" __declspec(dllexport) void VeskTest_WriteLineCounts() { __gcov_dump(); }
