#define fField fr
