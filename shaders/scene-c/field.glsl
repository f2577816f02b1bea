#define fField fRoadWarped
