/* C interface of the decompression library libNerith.so.
 *
 * A handle (Dive*) stands for one dive or plan and the decompression model
 * behind it. The create functions return a new handle, or NULL when they
 * fail; DestroyHandle releases it together with every sample taken from it.
 * Iterate feeds one depth sample and keeps a snapshot of the state before
 * the step; GetSample returns such a snapshot, which may be passed to every
 * getter in place of the handle (and to nothing else).
 *
 * Units: depth in metres (positive downwards), time in whole seconds,
 * altitude in whole metres, partial pressures in bar, gas fractions in whole
 * percent, speeds in m/s, gradient factors as fractions (0.30 is 30 %).
 * Conservatism runs from -2 to +2, 0 being the default.
 *
 * Failure: a value outside the model's ranges, or a NULL handle, gives the
 * function's failure result (NULL, false, 0 or nothing); nothing is thrown
 * or aborted. A handle that was destroyed or never created must not be
 * passed (DestroyHandle alone ignores unknown pointers).
 *
 * Threads: creating and destroying handles may happen on any thread. One
 * handle, and the samples taken from it, must be used by one thread at a
 * time and not be destroyed while in use; different handles are
 * independent. */
#ifndef NERITH_H
#define NERITH_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NERITH_API __attribute__((visibility("default")))

/* Algorithm codes of the create functions; every other value selects the
 * Trimix RGBM model. */
#define NERITH_ALGORITHM_MIXEL_RGBM2 0
#define NERITH_ALGORITHM_FULL_RGBM 1
#define NERITH_ALGORITHM_TRIMIX_RGBM 2
#define NERITH_ALGORITHM_NITROX_RGBM 3
#define NERITH_ALGORITHM_BUHLMANN 4

/* Stop rounding modes of SetAscentMode. */
#define NERITH_ASCENT_CONTINUOUS 0
#define NERITH_ASCENT_METRIC_STOPS 1
#define NERITH_ASCENT_IMPERIAL_STOPS 2

typedef struct Dive Dive;

/* --- handles */

/* A dive in dive mode (samples are measured depths). */
NERITH_API Dive* CreateDive(int conservatism, int altitude, int algorithm);
/* A dive following `previous` after surfaceInterval seconds at the surface.
 * A previous handle still below the surface is first brought up (which adds
 * samples to it); NULL starts a new series. */
NERITH_API Dive* CreateDiveInSerie(int conservatism, int altitude, int surfaceInterval,
                                   Dive* previous, int algorithm);
/* A dive from tissue pressures kept by the host: one entry per tissue of the
 * model (15 for codes 0 and 1, 9 for codes 2 and 3, 16 for the Bühlmann
 * model), in millibar. */
NERITH_API Dive* CreateDiveWithTissuePressures(int conservatism, int altitude, int surfaceInterval,
                                               const int* nitrogenPressures,
                                               const int* heliumPressures, int multiDayCount,
                                               int algorithm, double cns, double otu,
                                               double previousMaxDepth);
/* A plan in planner mode (samples are target depths reached at the given
 * speeds, at most 5/6 m/s). safetyStopDepth lies within 3 to 9.2 m;
 * continuousAscent 0 plans 3-m stops. */
NERITH_API Dive* CreatePlan(int conservatism, int altitude, int surfaceInterval, int safetyStop,
                            int deepStop, int continuousAscent, Dive* previous, int algorithm,
                            double descentSpeed, double ascentSpeed, double safetyStopDepth);
NERITH_API void DestroyHandle(Dive* handle);

/* --- stepping and settings */

/* One sample of the given length. updatePlan also simulates the ascent
 * (GetAscTime, GetCeilingReached). In planner mode the result is true while
 * the target depth is not yet reached; in dive mode it is true. */
NERITH_API bool Iterate(int seconds, bool updatePlan, Dive* handle, double depth);
/* Switches gas. ppO2 is the setpoint (closed circuit) or the maximum ppO2
 * (open circuit). False when the switch carries an isobaric
 * counter-diffusion risk or the gas is not valid (oxygen 5..100, helium
 * 0..95, together at most 100). */
NERITH_API bool SetGas(int oxygenPercent, int heliumPercent, int closedCircuit, Dive* handle,
                       double ppO2);
/* A decompression gas for the simulated ascent, from switchDepth up. */
NERITH_API void AddDecoGas(int oxygenPercent, int heliumPercent, Dive* handle, double switchDepth);
NERITH_API void SetSafetyStopDepth(Dive* handle, double depth);
/* Used by the Bühlmann model only; values outside 0 < low <= high <= 1 are
 * ignored. */
NERITH_API void SetGradientFactors(Dive* handle, double low, double high);
/* 0 continuous, 1 metric 3-m stops, 2 imperial 10-ft stops. */
NERITH_API void SetAscentMode(int mode, Dive* handle);
/* Does nothing. */
NERITH_API void SetState(Dive* handle);

/* --- samples and getters */

/* The state before step `index`, or the handle itself for an index outside
 * 0 .. count - 1. */
NERITH_API Dive* GetSample(Dive* handle, int index);
NERITH_API int GetSampleCount(Dive* handle);
NERITH_API double GetDepth(Dive* handle);
NERITH_API double GetMaxDepth(Dive* handle);
/* Time to surface in seconds from the last plan update. */
NERITH_API int GetAscTime(Dive* handle);
/* Deepest stop reached (dive mode) or planned (after a plan update), m. */
NERITH_API double GetCeilingReached(Dive* handle);
NERITH_API double GetCeiling(Dive* handle);
/* Seconds; negative means a decompression obligation. */
NERITH_API int GetNoDecTime(Dive* handle);
NERITH_API bool IsDeco(Dive* handle);
/* The desaturation time in seconds. */
NERITH_API int GetNoFlyTime(Dive* handle);
NERITH_API int GetTissuePressureCount(Dive* handle);
/* A tissue's saturation in percent of its surfacing limit, the nitrogen and
 * the helium part; 0 for a tissue outside the model. */
NERITH_API int GetN2Pressure(Dive* handle, int tissue);
NERITH_API int GetHePressure(Dive* handle, int tissue);
/* Oxygen partial pressure (bar), equivalent air depth and equivalent
 * narcotic depth (m) of the current gas at the current depth. */
NERITH_API double GetPO2(Dive* handle);
NERITH_API double GetEAD(Dive* handle);
NERITH_API double GetEND(Dive* handle);
/* CNS in percent of the limit, and OTU. */
NERITH_API double GetCNS(Dive* handle);
NERITH_API double GetOTU(Dive* handle);
NERITH_API bool IsOutOfRange(Dive* handle);
/* Always false. */
NERITH_API bool IsDeepStop(Dive* handle);
/* The helium percentage of a deco gas limited so that its share of the inert
 * gas does not exceed the bottom gas's; 0 when a gas is not valid. */
NERITH_API int GetMaxDecoGasHelium(int decoOxygen, int decoHelium, int bottomOxygen,
                                   int bottomHelium, int closedCircuit, double decoPpO2,
                                   double bottomPpO2);

#ifdef __cplusplus
}
#endif

#endif /* NERITH_H */
