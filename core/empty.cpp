// Placeholder unit for subsystems that have no code yet.
