#define GetMaterial RoadMaterial
