// The switch in front of each replacement (the host's own function with the switch at 0,
// the deterministic result otherwise, also when the host's function is unknown) and
// the x87 stubs byte for byte (encodings from the processor manual, displacements
// worked out by hand).
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "rollback/maths/det_replacements.h"
#include "rollback/maths/maths_stubs.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

// Stand-ins for the library's functions: each counts its calls and answers with a
// marker the deterministic code never gives.
int g_hostCalls = 0;
DetMatrix g_marker;
DetQuaternion g_quaternionMarker;
DetPlane g_planeMarker;

DetMatrix* VESK_STDCALL HostMultiply(DetMatrix*, const DetMatrix*, const DetMatrix*) {
  ++g_hostCalls;
  return &g_marker;
}
DetMatrix* VESK_STDCALL HostInverse(DetMatrix*, float*, const DetMatrix*) {
  ++g_hostCalls;
  return &g_marker;
}
DetMatrix* VESK_STDCALL HostRotationAxis(DetMatrix*, const DetVector3*, float) {
  ++g_hostCalls;
  return &g_marker;
}
DetQuaternion* VESK_STDCALL HostQuaternion(DetQuaternion*, const DetMatrix*) {
  ++g_hostCalls;
  return &g_quaternionMarker;
}
DetPlane* VESK_STDCALL HostPlane(DetPlane*, const DetVector3*, const DetVector3*, const DetVector3*) {
  ++g_hostCalls;
  return &g_planeMarker;
}

uint32_t Low(auto* function) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)); }

class Replacements : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hostCalls = 0;
    ReplacedD3dx[kD3dxMatrixMultiply] = Low(&HostMultiply);
    ReplacedD3dx[kD3dxMatrixInverse] = Low(&HostInverse);
    ReplacedD3dx[kD3dxMatrixRotationAxis] = Low(&HostRotationAxis);
    ReplacedD3dx[kD3dxQuaternionRotationMatrix] = Low(&HostQuaternion);
    ReplacedD3dx[kD3dxPlaneFromPoints] = Low(&HostPlane);
  }
  void TearDown() override {
    for (uint32_t& replaced : ReplacedD3dx) replaced = 0;
    DetMathSwitch.store(0);
  }

  // Calls all five replacements; how many answered with the host's marker.
  int HostAnswers() {
    DetMatrix identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    DetMatrix out;
    DetQuaternion q;
    DetPlane plane;
    const DetVector3 axis = {0, 0, 1};
    const DetVector3 p2 = {1, 0, 0};
    const DetVector3 p3 = {0, 1, 0};
    int host = 0;
    host += DetMatrixMultiply(&out, &identity, &identity) == &g_marker;
    host += DetMatrixInverse(&out, nullptr, &identity) == &g_marker;
    host += DetMatrixRotationAxis(&out, &axis, 0.5f) == &g_marker;
    host += DetQuaternionRotationMatrix(&q, &identity) == &g_quaternionMarker;
    host += DetPlaneFromPoints(&plane, &axis, &p2, &p3) == &g_planeMarker;
    return host;
  }
};

TEST_F(Replacements, SwitchOffCallsTheHostsOwnFunctions) {
  EXPECT_EQ(HostAnswers(), 5);
  EXPECT_EQ(g_hostCalls, 5);
}

TEST_F(Replacements, SwitchOnComputes) {
  SetDetMathSwitch(1);
  EXPECT_EQ(HostAnswers(), 0);
  EXPECT_EQ(g_hostCalls, 0);
  DeterministicMathsOff();
  EXPECT_EQ(DetMathSwitch.load(), 0u);
  EXPECT_EQ(HostAnswers(), 5);
}

TEST_F(Replacements, UnknownHostFunctionComputesWithTheSwitchOff) {
  ReplacedD3dx[kD3dxMatrixInverse] = 0;
  ReplacedD3dx[kD3dxPlaneFromPoints] = 0;
  EXPECT_EQ(HostAnswers(), 3);
}

TEST_F(Replacements, ComputedResultsAreTheDeterministicOnes) {
  SetDetMathSwitch(1);
  const DetMatrix a = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  DetMatrix out;
  EXPECT_EQ(DetMatrixMultiply(&out, &a, &a), &out);
  EXPECT_EQ(out.m[0], 90.0f);    // 1 + 10 + 27 + 52
  EXPECT_EQ(out.m[15], 600.0f);  // 52 + 112 + 180 + 256
  // A singular matrix gives null, as the library's function does.
  float det = 5.0f;
  EXPECT_EQ(DetMatrixInverse(&out, &det, &a), nullptr);
  EXPECT_EQ(det, 0.0f);
  const DetVector3 p1 = {0, 0, 2};
  const DetVector3 p2 = {1, 0, 2};
  const DetVector3 p3 = {0, 1, 2};
  DetPlane plane;
  EXPECT_EQ(DetPlaneFromPoints(&plane, &p1, &p2, &p3), &plane);
  EXPECT_EQ(plane.c, 1.0f);
  EXPECT_EQ(plane.d, -2.0f);
}

TEST(DetValues, WhatTheStubsHandOn) {
  EXPECT_EQ(DetCosValue(0.0f), 1.0f);
  EXPECT_EQ(DetSinValue(0.0f), 0.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(DetSinValue(1.0f)), 0x3F576AA4u);
  float slot = 0.0f;
  DetAtan2Store(1.0, 1.0, &slot);
  EXPECT_EQ(std::bit_cast<uint32_t>(slot), 0x3F490FDBu);  // pi/4 rounded to single
  DetAtan2Store(-0.0, -0.0, &slot);
  EXPECT_EQ(std::bit_cast<uint32_t>(slot), 0xC0490FDBu);  // -pi rounded to single
}

TEST(MathsStubs, CosineAndSineRunTheHostsInstructionsWhileTheSwitchIsOff) {
  const Bytes cosine = {
      0x83, 0x3D, 0x00, 0x30, 0x00, 0x12, 0x00,  // cmp dword [0x12003000], 0
      0x75, 0x07,                                // jne +7
      0xD9, 0x44, 0x24, 0x04,                    // fld dword [esp+4]
      0xD9, 0xFF,                                // fcos
      0xC3,                                      // ret
      0xE9, 0xEB, 0x03, 0x00, 0x00,              // jmp 0x12000400
  };
  EXPECT_EQ(BuildDetCosStub(0x12000000, 0x12003000, 0x12000400), cosine);
  Bytes sine = cosine;
  sine[14] = 0xFE;  // fsin
  EXPECT_EQ(BuildDetSinStub(0x12000000, 0x12003000, 0x12000400), sine);
}

TEST(MathsStubs, ArcTangentKeepsRegistersAndFlags) {
  const Bytes expected = {
      0x9C,                                      // pushfd
      0x83, 0x3D, 0x00, 0x30, 0x00, 0x12, 0x00,  // cmp dword [0x12003000], 0
      0x75, 0x08,                                // jne +8
      0x9D, 0xD9, 0xF3,                          // popfd; fpatan
      0xD9, 0x5C, 0x24, 0x1C,                    // fstp dword [esp+0x1C]
      0xC3,                                      // ret
      0x50, 0x51, 0x52,                          // push eax; push ecx; push edx
      0x8D, 0x44, 0x24, 0x2C,                    // lea eax, [esp+0x2C]
      0x81, 0xEC, 0x80, 0x00, 0x00, 0x00,        // sub esp, 0x80
      0xF3, 0x0F, 0x7F, 0x04, 0x24,              // movdqu [esp], xmm0
      0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x10,        // movdqu [esp+0x10], xmm1
      0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x20,        // xmm2
      0xF3, 0x0F, 0x7F, 0x5C, 0x24, 0x30,        // xmm3
      0xF3, 0x0F, 0x7F, 0x64, 0x24, 0x40,        // xmm4
      0xF3, 0x0F, 0x7F, 0x6C, 0x24, 0x50,        // xmm5
      0xF3, 0x0F, 0x7F, 0x74, 0x24, 0x60,        // xmm6
      0xF3, 0x0F, 0x7F, 0x7C, 0x24, 0x70,        // xmm7
      0x50,                                      // push eax: the slot
      0x83, 0xEC, 0x10,                          // sub esp, 16
      0xDD, 0x5C, 0x24, 0x08,                    // fstp qword [esp+8]: x
      0xDD, 0x1C, 0x24,                          // fstp qword [esp]: y
      0xFC,                                      // cld
      0xE8, 0xA1, 0x06, 0x00, 0x00,              // call 0x12000800 (from 0x1200015F)
      0x83, 0xC4, 0x14,                          // add esp, 20
      0xF3, 0x0F, 0x6F, 0x04, 0x24,              // movdqu xmm0, [esp]
      0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x10,        // xmm1
      0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x20,        // xmm2
      0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x30,        // xmm3
      0xF3, 0x0F, 0x6F, 0x64, 0x24, 0x40,        // xmm4
      0xF3, 0x0F, 0x6F, 0x6C, 0x24, 0x50,        // xmm5
      0xF3, 0x0F, 0x6F, 0x74, 0x24, 0x60,        // xmm6
      0xF3, 0x0F, 0x6F, 0x7C, 0x24, 0x70,        // xmm7
      0x81, 0xC4, 0x80, 0x00, 0x00, 0x00,        // add esp, 0x80
      0x5A, 0x59, 0x58, 0x9D, 0xC3,              // pop edx; pop ecx; pop eax; popfd; ret
  };
  EXPECT_EQ(BuildDetAtan2Stub(0x12000100, 0x12003000, 0x12000800), expected);
}

TEST(MathsStubs, RefuseWhatAnX86InstructionCannotReach) {
  EXPECT_TRUE(BuildDetCosStub(0x12000000, uintptr_t{1} << 32, 0x12000400).empty());
  EXPECT_TRUE(BuildDetAtan2Stub(0x12000100, 0x12003000, uintptr_t{0x12000100} + 0x90000000u).empty());
}

}  // namespace
}  // namespace vesk::rollback
