// The pipeline driver: runs the switched-on stages of one settings section over
// a working directory, each stage a program of its own, in a fixed order. A
// parallel stage is started CPU_CORE times at once with the same parameters;
// every one of its processes has ended before the stage's end is logged and the
// next stage starts, so no stage reads a folder that the one before is still
// writing. Each process's exit status is read: 0 done, 2 some inputs failed
// (the run goes on), 3 nothing to work on (the run stops there); a process
// ended by a signal, with another status, or that could not be started leaves
// its stage incomplete, and no later stage is run.
//
// A run holds the working directory's lock (W\.Quenda.lock, see
// platform/process_lock.h) from before its first stage to its end; the stage
// processes' summaries reach it through a tally file (support/input_tally.h),
// and it prints one total per stage at its end, then writes the contact sheet
// (contact_sheet.h) unless ContactSheet is false.
#pragma once

#include "support/kp_log.h"
#include "support/kp_setting.h"

// Runs the stages of the loaded section, logging to log; setFileName names the
// settings file in messages. Returns the exit status: 0 when every stage
// ended well; 1 when one did not (it is reported), or, with no stage
// started, when the section names no working directory, switches no stage
// on, has the import on without SourceImages, would hand a stage a value
// with a double quote, or the working directory is another run's.
int RunPipeline(const KpSetting& setting, KpLog& log, const char* setFileName);
