// Planet and mirror ball beside the warped road with cars; the only set with reflections.
#define NEAR 0.1
#define FAR 300.0
#define STEPS 150
#define REFL_NEAR 1.0
#define REFL_FAR 20.0
#define REFL_STEPS 60
#define AO_RADIUS 1.0
#define AO_WEIGHT 1.0
#define REFL_FACTOR 1
#define REQUIRE_CAR
#define REQUIRE_ROAD_WARPED
#define SPACE_BG
// Hit work in loops a miss skips; the bump here reads only x and z of its offset.
#define HIT_WORK_IN_LOOPS
// The bump is the road's relief (DefaultBump), zero off the road slab.
#define BUMP_ON_ROAD_SLAB_ONLY
