// A stages plug-in as VeskTools binds it: ExtraStagesState answers installed and
// ExtraStagesHostReady names FIREWORKS' host id; built without the second export it
// stands for a module that has only one of them.
#include <cstdint>

extern "C" __declspec(dllexport) int32_t ExtraStagesState() { return 1; }

#ifndef SANS_HOTE_PRET
extern "C" __declspec(dllexport) int32_t ExtraStagesHostReady(uint32_t id) { return id == 18 ? 1 : 0; }
#endif
