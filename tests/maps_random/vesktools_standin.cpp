// VeskTools as the Random part sees it: VeskTools_NiveauxRandom answers what the test
// last set (0 at load, as a lobby where a player lacks the stages).
extern "C" {
static int g_answer = 0;
__declspec(dllexport) int VeskTools_NiveauxRandom() { return g_answer; }
__declspec(dllexport) void StandIn_SetAnswer(int answer) { g_answer = answer; }
}
