/* A module that passes for kernel32 where the namespace clean-up looks up
 * its functions: it exports ClosePrivateNamespace and
 * DeleteBoundaryDescriptor, which only count their calls and remember the
 * handle they were given. A test writes this module's handle into the
 * process's namespace record to see whether the clean-up uses it.
 * Built without <windows.h>, which declares the real functions as imports,
 * and linked with --kill-at so that the stdcall names are exported
 * undecorated, as kernel32's are. */

static volatile long g_calls = 0;
static void* volatile g_lastHandle = 0;

__declspec(dllexport) unsigned char __stdcall ClosePrivateNamespace(void* nameSpace, unsigned long flags) {
  (void)flags;
  __atomic_add_fetch(&g_calls, 1, __ATOMIC_SEQ_CST);
  g_lastHandle = nameSpace;
  return 1;
}

__declspec(dllexport) void __stdcall DeleteBoundaryDescriptor(void* boundary) {
  __atomic_add_fetch(&g_calls, 1, __ATOMIC_SEQ_CST);
  g_lastHandle = boundary;
}

/* How often either function was called, and the last handle passed. */
__declspec(dllexport) long __stdcall PlantedCalls(void** lastHandle) {
  if (lastHandle) *lastHandle = g_lastHandle;
  return g_calls;
}
