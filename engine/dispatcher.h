#pragma once

class Cropper;

// Applies the job's command line (its action) to the job and returns the
// same job. Runs on a worker thread or on the GUI thread; touches only the
// job, the settings, the log and what the job's operations touch.
Cropper* _process(Cropper* job);

// Every verb _process knows, each followed by a comma, in the order it tests
// them.
const char* dispatched_verbs();
