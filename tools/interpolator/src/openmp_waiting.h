#pragma once
// How the network's OpenMP threads wait between parallel sections.
//
// By default they spin for a while at every barrier before they sleep. The network runs a few
// hundred short parallel sections per frame, and a render runs ffmpeg beside it on the same cores:
// a thread that spins while its partner waits for a core burns the core its partner needs, which
// made frames three to four times slower on a busy machine. libgomp reads its waiting policy only
// when it is loaded, before main, so the program starts itself again with threads that sleep at
// once (OMP_WAIT_POLICY=PASSIVE), unless the caller chose a policy (OMP_WAIT_POLICY or
// GOMP_SPINCOUNT). Without /proc/self/exe it goes on with the default policy.

namespace kestrova::interpolator {

// Returns only when the policy is already chosen, or the program could not be started again.
void start_again_with_sleeping_threads(char** argv);

}  // namespace kestrova::interpolator
