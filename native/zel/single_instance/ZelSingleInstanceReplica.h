#pragma once

// The replica of the launcher's single-instance remote object, ZelSingleInstanceReplica: acquired
// (QRemoteObjectNode::acquire) on a node connected to singleInstanceHostUrl(), it asks the running launcher to quit
// with shutdown() once it is valid. No reply is awaited.

#include "rep_ZelSingleInstance_replica.h"
