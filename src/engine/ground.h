// The ground velocity and displacement of a record linear between samples,
// integrated exactly over each interval from rest: the one formula behind
// vela_ground_motion, vela_rotd's rotated PGV and PGD, and the ground
// series of the response histories.
#ifndef VELA_ENGINE_GROUND_H
#define VELA_ENGINE_GROUND_H

namespace vengine {

// One interval, a0 -> a1: d uses v at the start of the interval, so it is
// updated first.  dt2 is dt * dt.
inline void ground_step(double& v, double& d, double a0, double a1, double dt, double dt2) noexcept {
    d = d + dt * v + dt2 * (2.0 * a0 + a1) / 6.0;
    v = v + dt * (a0 + a1) / 2.0;
}

}  // namespace vengine

#endif
