// Functions that some Windows lacks, looked up at run time in the system's own copy of their
// library, so that the program starts where they are missing (a static import would stop the
// loader before any of the program's code ran).
#pragma once

#include <windows.h>

// The library from the system folder only (one beside the exe must not be picked up), loaded
// for the rest of the process; null with missingError set when it cannot be.
inline HMODULE LoadSystemLibrary(const wchar_t* name, DWORD& missingError) {
  const HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module && !missingError) missingError = GetLastError();
  return module;
}

// function = the export name of module, or null; the first lookup that fails sets
// missingError.
template <typename Function>
void ResolveFunction(HMODULE module, const char* name, Function& function, DWORD& missingError) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!function && !missingError) missingError = GetLastError();
}
