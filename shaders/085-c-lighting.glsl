// PLACEHOLDER: stands in for the real fragment until it is written
