/*
 * Puts a new model into its starting state. The constructor first gives the run log a way to find
 * its path and then calls setDefaults, which overwrites the grid counts, the input values and a
 * few flow members in place. setDefaults takes any model, so calling it again discards the input
 * read so far, but it does not touch members that it does not name.
 */
#include <cstring>

#include "model/model.h"

namespace tarno {

Model::Model() {
    // The log gets a function, not a finished string, so the path follows the model's state at the
    // time of the call. The function holds this model's address and is valid only while the model
    // lives there.
    runtime.log.setPath([this] { return logPath(); });
    setDefaults(*this);
}

void setDefaults(Model& m) {
    m.grid.xnumber = m.grid.ynumber = m.grid.znumber = m.grid.lnumber = 0;

    // Index 0 is a filler. Entries 1..6 follow the numbers of EquationKind, so the pressure
    // correction (4) gets the factor 0.2 and five sweeps, while K and Epsilon get 0.5 and one
    // sweep.
    const double relax[7] = {0, 0.8, 0.8, 0.8, 0.2, 0.5, 0.5};
    const int sweeps[7] = {0, 1, 1, 1, 5, 1, 1};
    for (int n = 0; n < 7; ++n) {
        m.input.relax[n] = relax[n];
        m.input.sweeps[n] = sweeps[n];
        m.input.blockcorr[n] = m.input.sou[n] = m.input.corr[n] = 0;
        m.flow.NormResidual[n] = m.flow.MaxResidual[n] = 0.0;
    }
    for (int l = 0; l < 20; ++l) {
        m.input.gsize[l] = m.input.fallvelo[l] = m.input.inflow[l] = m.input.pointsource[l] = 0.0;
        for (int n = 0; n < 20; ++n) m.input.SedimentSample[n][l] = 0.0;
    }
    // sizeof covers the whole table only while the member is a true array. A member turned into a
    // pointer would have just the pointer cleared.
    std::memset(m.input.zdistrib, 0, sizeof m.input.zdistrib);
    std::memset(m.input.initarray, 0, sizeof m.input.initarray);
    // Records are assigned a fresh value instead of zeroed bytes, so initial values declared in
    // their types are kept.
    for (auto& r : m.input.IO) r = IORecord{};
    for (auto& r : m.input.MInit) r = MInitRecord{};
    for (auto& r : m.input.VolSource) r = VolSourceRecord{};
    std::memset(m.input.MWall, 0, sizeof m.input.MWall);
    std::memset(m.input.MBSkjot, 0, sizeof m.input.MBSkjot);
    std::memset(m.input.MBStart, 0, sizeof m.input.MBStart);
    std::memset(m.input.options, 0, sizeof m.input.options);
    std::memset(m.input.run, 0, sizeof m.input.run);
    std::memset(m.input.Title, 0, sizeof m.input.Title);

    // Run and iteration control.
    m.input.IterF2 = 1;
    m.input.debugging = 'N';
    m.input.iterGlobalMax = 10;
    m.input.FlagFastCoupling = 0;
    m.input.FastTolPressure = 0.01;
    m.input.FastTolMomentum = 0.1;
    m.input.FastRelaxPressure = 1.0;
    m.input.FastRelaxTurbulence = 0.8;
    m.input.FastRelaxMomentum = 0.0;
    m.input.IterSurface = 9000;
    m.input.convergence = 1e-6;
    m.input.GaussIter = 10;
    m.input.conti = 'N';
    m.input.simple = 'Y';
    m.input.lcray = 'Y';
    m.input.RelaxRhieChow = 1.0;
    m.input.TimeStep = 0.0;
    m.input.InitPres = 0.0;
    m.input.ArtDiff = 0.0;
    m.input.StressDiff = 0.0;
    m.input.EddyMult = 1.0;
    m.input.Schmidt = 1.0;
    m.input.iSurf = m.input.jSurf = m.input.kSurf = 0;
    // These belong to the flow state but are reset together with the surface reference cell above,
    // so no earlier reference outlives its input.
    m.flow.surfaceReferenceGiven = false;
    m.flow.surfaceSkipLogged = false;
    m.flow.surfaceRefK = 0;
    m.input.RelaxSurface = 1.0;
    m.input.ConvSurface = 0.01;

    // Geometry and hydraulics.
    m.input.FlagRoof = 1;
    m.input.FlagWall = 0;
    m.input.FlagWallAll = 1;
    m.input.XksWall = -2.0;
    m.input.manning = m.input.discharge = m.input.level = 0.0;
    m.input.initnumber = 0;
    m.input.SpecEnergy = 0;
    m.input.iblok1 = m.input.iblok2 = m.input.jblok1 = m.input.jblok2 = 0;
    m.input.SourDens = 0.0;
    // The counts go to zero together with the records cleared above. With MBNo at 0, fieldExists
    // also reports the multi-block joint array as absent.
    m.input.IONo = m.input.MInitNo = m.input.VolSourceNo = m.input.MBNo = m.input.MWallNo = 0;
    m.input.Xkappa = 0.0;

    // Sediment.
    m.input.SedimentFormula = 'R';
    m.input.density = 2.65;
    m.input.shieldscoeff = 0.047;
    m.input.ConcFormCoeff = 0.015;
    m.input.ConcFormTstar = 1.5;
    m.input.ConcFormDstar = 0.3;
    m.input.SinReposeAngle = 1.0;
    m.input.MaxBedChange = 0.1;
    m.input.relax_morph = 0.8;
    m.input.iter_morph = 15;
    m.input.conv_morph = 0.02;
    m.input.i_pointsource = m.input.j_pointsource = m.input.k_pointsource = 0;
    m.input.i2_pointsource = m.input.j2_pointsource = m.input.k2_pointsource = 0;
    // FlagBedPoros at 0 keeps the two porous-bed arrays out of the model, see fieldExists.
    m.input.FlagBedslopeCorrection = m.input.FlagBedGradient = m.input.FlagBedPoros =
        m.input.FlagBlockBorder = 0;
    m.input.FlagInflowDirection = m.input.FlagZ0Small = m.input.FlagXCYC =
        m.input.FlagPlotVertical = 0;
    m.input.FlagLegacySediment = 0;
    m.input.FlagDiffNonVert = 1;
    m.input.FlagInZero = 1;

    // Plotting.
    m.input.graph = 'g';
    m.input.vgscale = m.input.cgscale = m.input.dgscale = m.input.kgscale = 1.0;
    m.input.xscale = m.input.yscale = m.input.zscale = 1.0;
    m.input.movex = m.input.movey = 0.0;
    m.input.xnode = m.input.ynode = m.input.znode = m.input.lnode = 0;
    m.input.VerHorPar = 0;
}

}  // namespace tarno
