// The ConnFilter module: the room owner's minimum connection for joiners and a final
// Kick. A CONNECTION item on the host's room creation page; the choice published in the
// lobby key "tvl_min_bars" and mirrored into the host's connection filter word; a gate
// in front of the host's peer-to-peer receive that holds a newcomer's first packet while
// it is pinged; filters on Steam's send and read that keep blocked members out.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "core/frame/frame.h"
#include "core/lobby/connfilter/connfilter_regles.h"

VESK_EXPORT void ConnFilter_Demarrer();

// The hook targets the stubs call (cdecl).
VESK_EXPORT void cf_apresPage(uintptr_t page, uint32_t drapeau);
VESK_EXPORT void cf_apresCharger(uintptr_t page);
VESK_EXPORT void cf_ranger(uintptr_t page);
// Non-zero: the host's kick routine runs as called; 0: the kick was taken here.
VESK_EXPORT uint32_t cf_ejecter(uintptr_t objet, uint32_t index, uint32_t retour, uintptr_t cadre);

// The words the stubs read: the host continuations and the creation-page flag.
VESK_EXPORT uint32_t cf_txtRegion;
VESK_EXPORT uint32_t cf_txtConn;
VESK_EXPORT uint32_t cf_pageFn;
VESK_EXPORT uint32_t cf_chargerFn;
VESK_EXPORT uint32_t cf_pageCreer;

// What the starter sets up; the worker's steps, run on its own thread by the starter.
void ConnFilter_Preparer(uintptr_t base);
void ConnFilter_Poser();
// Once a frame, from the frame's tick, once the worker has finished.
void ConnFilter_Tic();

// In place of the host's peer-to-peer receive (context in ECX).
uint32_t VESK_THISCALL ConnFilter_Reception(uintptr_t contexte, uintptr_t tampon, uint32_t* taille, uint32_t* extra,
                                            uint32_t* type, uint64_t* expediteur);
// In place of ISteamNetworking's SendP2PPacket and ReadP2PPacket.
bool VESK_THISCALL ConnFilter_Envoi(void* reseau, uint64_t distant, const void* donnees, uint32_t taille,
                                    int genre, int canal);
bool VESK_THISCALL ConnFilter_Lecture(void* reseau, void* tampon, uint32_t capacite, uint32_t* taille,
                                      uint64_t* distant, int canal);

// The host's session object for a lobby (its address), 0 when none is found.
uintptr_t ConnFilter_ObjetSession(uint64_t salon);
// The lobby the host is in (0: none).
uint64_t ConnFilter_Salon();
// A Steam id in the host's member table: 1 established, 0 pending, -1 absent.
int ConnFilter_EtatMembre(uint64_t id);

// What the module reads of time (ms): timeGetTime unless a test gives its own.
using HorlogeConnFilter = uint32_t (*)();
#ifdef VESK_TEST_SEAMS
VESK_EXPORT void VeskTest_HorlogeConnFilter(HorlogeConnFilter horloge);
// The gate's state, for the tests' eyes only.
const ConnFilter_Etat& ConnFilter_EtatCourant();
#endif
