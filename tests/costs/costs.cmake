# Seconds the longest tests took in a full run (7 cores at load 8 to 12).
# A parallel ctest starts the costliest test first; without timings of its
# own (a fresh clone, CI) it would start them in the order they are
# declared, and a walk of several minutes that comes late keeps the whole
# run waiting for it alone. With these the walks start first and the short
# tests fill the other cores beside them. After a run ctest's own timings
# (Testing/Temporary/CTestCostData.txt) take their place.
set(_quillar_test_costs
  NorvaneEndToEnd.EveryWorkflowOfTheDemoByKeyboardAndMouse 253
  DemoTest.EveryWorkflowRunsOnTheSeededDemoAndThePressesComeCloser 172
  ProfilingWalkTest.ResumedSessionFromWelcomeToDone 77
  NorvaneFailures.ProfilingMeasurementsThatCannotBeIntegratedShowNoFigures 77
  ProfilingWalkTest.NewProfileWorkflowFromWelcomeToDone 73
  NorvaneFailures.ARefusedCalibrationNamesThePressAndServerAsListedAndIsTriedAgain 61
  KelpinWalk.DemoJobIsVerifiedByKeyboardAndMouseToItsReport 60
  Languages.CataloguesBuiltIntoTheProgram 44
  ProfilerPageTest.AResumedFinishedSessionMeasuresAgainWithItsListStartingOver 34
  PCSToDevice.InkLimitsAtEveryNode 34
  PSColourSpaceGhostscript.EvaluatesLikeTheEngine 33
  KelpinDemo.TheDemoJobIsVerifiedWithTheProfilesItNeeds 31
  ProfilerPageTest.BackAfterAResumeMeasuresAgainAndTheSessionListFollowsTheRows 30
  SavePageTest.AFailingServerIsNamedAndTheRetryInstallsOnTheRestOnly 28
  SavePageTest.CommentsClearedAfterAFailedInstallLeaveTheRebuiltProfileWithout 27
  ProfilerPageTest.ReprintMeasuresOnlyItsRowAgain 25
  UiDriverNorvane.ADropDownChoiceIsSetByKeyboard 23
  PSColourSpaceGhostscript.LoadsEveryColourSpace 21
  UiDriverNorvane.PagesDialogsAndMessageBoxesAnswerRealInput 20
  PCSToDevice.ColorimetricRoundTripSynthetic 20
  ProfilerPageTest.LeavingBackwardEmptiesTheTable 19
  SavePageTest.CancelLeavesNoFileAndTheNextNextSavesNormally 18
  ProfilerPageTest.ThreePrintersArePrintedMeasuredAndListed 18
  Layouts/ChartLayoutMatrix.EverySizeAndModelIsAValidRenderablePdf/2 18
  SaveThreadTest.Version4ProfileGetsLocalizedDeviceTags 17
  SaveThreadTest.Version2ProfileGetsTextDescriptionTagsAndEveryProgressStep 17
  SavePageTest.NextBuildsInstallsOnEveryServerAndMovesOn 17
  SavePageTest.ForbiddenCharactersLeaveTheFileNameAndServerDescriptionOnly 17
  ProfilerPageTest.MeasurementsThatCannotBeIntegratedShowNoFigures 17
  SaveThreadTest.UnwritablePathReportsCommentsErrorAndWritesNothing 16
  PCSToDevice.ColorimetricRoundTripFogra39 16
  Layouts/ChartLayoutMatrix.EverySizeAndModelIsAValidRenderablePdf/3 16
  PCSToDevice.PerceptualBlackLandsOnThePrintersBlack 15
  Layouts/ChartLayoutMatrix.EverySizeAndModelIsAValidRenderablePdf/8 15
  Layouts/ChartLayoutMatrix.EverySizeAndModelIsAValidRenderablePdf/6 15
  Layouts/ChartLayoutMatrix.EverySizeAndModelIsAValidRenderablePdf/4 15
  CalibPageTest.CancelledMeasurementsKeepThePrinterForTheNextNext 15
  CalibPageTest.BackThenForwardMeasuresAgainWithOneEntryPerPrinter 15
  SavePageTest.WithoutTheOptimiserItsMessageShowsAndThePageGoesOn 14
  PSBasedA.GhostscriptEvaluationMatchesEngine 14
  Layouts/ChartLayoutMatrix.EverySizeAndModelIsAValidRenderablePdf/7 14
  Layouts/ChartLayoutMatrix.EverySizeAndModelIsAValidRenderablePdf/1 14
  CalibPageTest.ReprintRefreshesItsRowAndMarksAgain 14
  EndToEnd.GoodPrinterPassesEveryMeasuredTestAndUploadsItsFiles 13
  StartupOrder.LocalPrintServerIsAddedToTheServerListOnce 12
  StartupOrder.CalibratorInvocationStartsNoSharedServices 12
  ProfilerPageTest.CancelledMeasurementsSetTheButtons 12
  PSCrd.GhostscriptLoadsEveryDictionary 12
  LinksTest.ASourceThatCannotBeInstalledShowsTheMessageAndInstallsNothing 12
  EndToEnd.MissingCmykSimulationProfileSkipsTheCmykTestsWithAMessage 11
  CalibPageTest.TwoPrintersArePrintedMeasuredMarkedAndCalibrated 11
  CalibPageTest.ResumedSessionRebuildsRowsFromStoredFilesUnrounded 11
  CalibPageTest.AFileWithoutTheWholeCalibrationSetIsRefused 11
  TestPrintTest.ReferenceAndPaperChooseTheTestPage 10
  TR110ClientTest.CreateNotifyDestroyLoop 10
  StartupOrder.ScreenCheckComesBeforeTheInstanceCheck 10
  Secrets.ClientCredentialSwitchesCoreDumpsOff 10
  CalibPageTest.ServersNamedWithDotsMeasureAndStore 10
  CalibPageTest.AnUncheckedPrinterIsUntouchedAndASecondExportKeepsOneProfile 10
  CalibPageTest.AFailingServerKeepsThePageAndTheNextNextRetries 10
)
list(LENGTH _quillar_test_costs _count)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _quillar_test_costs ${_i} _name)
  list(GET _quillar_test_costs ${_j} _seconds)
  set_tests_properties("${_name}" PROPERTIES COST ${_seconds})
endforeach()
