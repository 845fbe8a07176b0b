// The interfaces of the shared Steam world inside the fake steam_api.dll; null until the
// process joined a world (FakeSteam_UseShared).
#pragma once

void* SharedMatchmaking();
void* SharedNetworking();
