# How the bundled example calibration is fitted, in one place for the two scripts that fit
# it: tools/make_example.sh (which writes it) and tools/evaluate_lot.sh (which measures the
# same fit with and without the crosstalk correction). Sourced from the project's root, not
# run.
#
#   example_training_sets SPECLIGHT WORK
#       WORK/training: every light of the training and mask lists through the sensor model
#       (at 1000 lx and the automatic gain, ATIME 100, ASTEP 999, no noise), and
#       WORK/unit_N: the same lights read by the drawn units N = 1001..1012 (none of them in
#       the lots that tools/evaluate_lot.sh draws); sets example_unit_training to their
#       --unit-training options.
#   example_fit_options
#       the fit's settings: the regularisation that the training lights' cross-validation
#       favours, and the crosstalk correction fitted with the matrix, scored on the golden
#       unit and on the drawn units, each trimmed as the line trims it (the lab reads the
#       training lights with a few units besides the golden one, so that the correction kept
#       is one that survives the spread of the line).
example_fit_options=(--regularisation cv --crosstalk fit --crosstalk-units 0)

example_training_sets() {  # SPECLIGHT WORK
  local speclight=$1 work=$2 seed
  local lists=(--lights data/calibration/example_training_lights.csv
               --mask-lights data/calibration/example_mask_lights.csv)
  "$speclight" make-training "${lists[@]}" --out "$work/training" >/dev/null
  example_unit_training=()
  for seed in $(seq 1001 1012); do
    "$speclight" make-training "${lists[@]}" --unit-seed "$seed" --out "$work/unit_$seed" \
      >/dev/null
    example_unit_training+=(--unit-training "$work/unit_$seed")
  done
}
