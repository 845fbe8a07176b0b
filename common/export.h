// Marks a function (or datum) as an export of the plug-in it is built into: cdecl with
// its plain, undecorated name. The plug-ins export exactly what is marked so; nothing
// else leaves them (scripts/check_dist.py holds each deliverable's list).
#pragma once

#define VESK_EXPORT extern "C" __declspec(dllexport)
