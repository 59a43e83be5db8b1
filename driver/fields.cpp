// Filled in by the validators and configuration work.
