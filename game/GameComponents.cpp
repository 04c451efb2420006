#include "GameComponents.h"

void registerGameComponents() {
}
