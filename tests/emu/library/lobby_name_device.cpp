// The room name module's device hooks, for the library: its source compiled here whole,
// but for the box opening and clock, which lobby_name_boite.cpp stands in for (the field
// tests count the openings there), kept under names of their own.
#define LobbyName_OuvrirBoite LobbyName_OuvrirBoiteDuModule
#define LobbyName_Maintenant LobbyName_MaintenantDuModule
#include "core/lobby/name/lobby_name.cpp"
